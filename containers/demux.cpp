#include "containers/demux.h"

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
    std::unique_ptr<ContainerReader> reader = kReaders[static_cast<int>(context.kind)](context);
    reader->Prepare();
    reader->ReadHeader();
    reader->ReadBody();
    reader->Finish();
  } catch (const std::bad_alloc&) {
    std::fputs("ERROR! Out of memory...\n", context.infoText);
  }
}

bool DemuxRun(const DemuxJob& job, DemuxCarry& carry, std::string* reason) {
  DemuxContext context;
  context.kind = job.containerKind;
  context.infoText = job.infoText;
  context.carry = &carry;
  TextFiles textFiles{context};
  if (!context.input.Open(job.inputPath.c_str())) return Fails(reason, CannotOpen(job.inputPath));
  if (job.outputPath != "-" && IsSameFile(job.inputPath, job.outputPath)) {
    return Fails(reason, "the output " + job.outputPath + " would replace the input");
  }
  if (!context.output.Open(job.outputPath.c_str()))
    return Fails(reason, CannotOpen(job.outputPath));
  if (!job.structurePath.empty()) {
    context.structureText = std::fopen(job.structurePath.c_str(), "w");
    if (!context.structureText) return Fails(reason, CannotOpen(job.structurePath));
  }
  if (!job.pesPath.empty()) {
    context.pesText = std::fopen(job.pesPath.c_str(), "w");
    if (!context.pesText) return Fails(reason, CannotOpen(job.pesPath));
  }
  context.inputSize = context.input.size();
  DemuxConvert(context);
  context.input.Close();
  if (!context.output.Close()) {
    return Fails(reason, "writing " + job.outputPath + " failed: " + std::strerror(errno));
  }
  return true;
}

}  // namespace kelo
