/*
 * Runs one conversion from a container file to an Annex B stream, with optional text files beside
 * it. DemuxRun opens the input, then the outputs, and gathers them in a DemuxContext; DemuxConvert
 * picks the reader for the context's kind and takes it through its four stages over those open
 * files. Write errors do not stop the stages: the writer and the text streams remember them, and
 * DemuxRun reports them when it closes the files.
 */
#include "containers/demux.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "containers/readers.h"

namespace kelo {

namespace {

using ReaderFactory = std::unique_ptr<ContainerReader> (*)(DemuxContext&);

// Indexed by ContainerKind.
constexpr ReaderFactory kReaders[] = {CreateMp4Reader, CreateTsReader, CreateFlvReader,
                                      CreateMkvReader};

bool Fails(std::string* reason, const std::string& text) {
  if (reason) *reason = text;
  return false;
}

std::string CannotOpen(const std::string& path) {
  return "cannot open " + path + ": " + std::strerror(errno);
}

// Opens an output of the job as a stream; null with the reason when it is refused.
std::FILE* OpenJobOutput(const std::string& path, OutputName name, const DemuxJob& job,
                         std::string* reason) {
  const OpenedOutput opened = OpenOutput(path, name, {job.inputPath});
  if (opened.refusal != OutputRefusal::kNone) {
    if (reason) *reason = opened.reason;
    return nullptr;
  }
  std::FILE* file = ::fdopen(opened.fd, "wb");
  if (file == nullptr) {
    // The message is built before close(), which could overwrite the errno that CannotOpen reads.
    // The descriptor needs closing by hand because a failed fdopen does not take it over.
    if (reason) *reason = CannotOpen(path);
    ::close(opened.fd);
  }
  return file;
}

// Closes the text files of a context.
struct TextFiles {
  DemuxContext& context;
  ~TextFiles() {
    if (context.structureText) std::fclose(context.structureText);
    if (context.pesText) std::fclose(context.pesText);
  }
};

}  // namespace

void DemuxConvert(DemuxContext& context) {
  try {
    // The index is not checked, so a new ContainerKind needs its factory at the same position in
    // kReaders. The reader lives inside the try block and is released before DemuxRun closes the
    // files.
    std::unique_ptr<ContainerReader> reader = kReaders[static_cast<int>(context.kind)](context);
    reader->Prepare();
    reader->ReadHeader();
    reader->ReadBody();
    reader->Finish();
  } catch (const std::bad_alloc&) {
    std::fputs("ERROR! Out of memory...\n", context.infoText);
  }
}

bool DemuxRun(const DemuxJob& job, DemuxCarry& carry, std::string* reason, uint64_t* written) {
  DemuxContext context;
  context.kind = job.containerKind;
  context.infoText = job.infoText;
  context.carry = &carry;
  // Declared after the context and so destroyed before it, while the pointers are still valid;
  // this covers the early returns below.
  TextFiles textFiles{context};
  if (!context.input.Open(job.inputPath.c_str())) return Fails(reason, CannotOpen(job.inputPath));
  if (job.outputPath == "-") {
    // The standard output may be redirected to the input file, so the descriptor is checked, not a
    // path.
    if (IsOneOfInputs(STDOUT_FILENO, {job.inputPath}))
      return Fails(reason, "the standard output is the input " + job.inputPath);
    context.output.Open("-");
  } else if (!context.output.Adopt(OpenJobOutput(job.outputPath, job.outputName, job, reason))) {
    return false;
  }
  if (!job.structurePath.empty()) {
    context.structureText = OpenJobOutput(job.structurePath, job.structureName, job, reason);
    if (!context.structureText) return false;
  }
  if (!job.pesPath.empty()) {
    context.pesText = OpenJobOutput(job.pesPath, job.structureName, job, reason);
    if (!context.pesText) return false;
  }
  // Has to precede DemuxConvert: units written without an attached map leave no run.
  context.output.AttachPositions(job.positions);
  context.inputSize = context.input.size();
  DemuxConvert(context);
  context.input.Close();
  if (written) *written = context.output.written();
  if (!context.output.Close()) {
    return Fails(reason, "writing " + job.outputPath + " failed: " + std::strerror(errno));
  }
  // Buffered text may reach the disk only at fclose, so the result is checked here; the TextFiles
  // destructor ignores it.
  for (auto [file, path] : {std::pair{&context.structureText, &job.structurePath},
                            std::pair{&context.pesText, &job.pesPath}}) {
    if (*file == nullptr) continue;
    const bool failed = std::ferror(*file) != 0 || std::fclose(*file) != 0;
    *file = nullptr;
    if (failed) return Fails(reason, "writing " + *path + " failed: " + std::strerror(errno));
  }
  return true;
}

}  // namespace kelo
