// One container conversion: the job, its running context, and the reader stages.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "base/output_open.h"
#include "containers/demux_io.h"
#include "containers/file_kind.h"

namespace kelo {

// The description of one conversion.
struct DemuxJob {
  std::string inputPath;      // the container file
  std::string outputPath;     // the Annex B file to create ("-" for the standard output)
  std::string structurePath;  // the structure text file, or empty for none
  std::string pesPath;        // the PES text file (transport streams only), or empty
  ContainerKind containerKind = ContainerKind::kMp4;
  // How the output and the structure files were named: a derived name never replaces an
  // existing file (see OpenOutput); no output is ever the input.
  OutputName outputName = OutputName::kChosen;
  OutputName structureName = OutputName::kChosen;
  // Where the readers write their diagnostics and the media information. The standard
  // output, unless the Annex B output itself goes there.
  std::FILE* infoText = stdout;
  // Gets the container position of every unit written, and the losses; none when null.
  ContainerPositions* positions = nullptr;
};

// What carries over from one conversion to the next in the same run of the program.
struct DemuxCarry {
  int flvTagCount = 0;  // the FLV structure file numbers its tags across files
};

// The running state of one conversion; the files are open while the stages run.
struct DemuxContext {
  ContainerKind kind = ContainerKind::kMp4;
  InputFile input;
  AnnexBWriter output;
  std::FILE* structureText = nullptr;  // or none
  std::FILE* pesText = nullptr;        // or none
  std::FILE* infoText = stdout;
  uint64_t inputSize = 0;
  DemuxCarry ownCarry;
  DemuxCarry* carry = &ownCarry;  // DemuxRun points it at the caller's

  DemuxContext() = default;
  DemuxContext(const DemuxContext&) = delete;
  DemuxContext& operator=(const DemuxContext&) = delete;
};

// A reader plugs its stages into the context; release is the destructor.
class ContainerReader {
 public:
  virtual ~ContainerReader() = default;
  virtual void Prepare() {}
  virtual void ReadHeader() {}
  virtual void ReadBody() {}
  virtual void Finish() {}
};

// Runs the reader of context.kind over the open files of the context. A reader that runs
// out of memory prints "ERROR! Out of memory...\n" to infoText; what it wrote stays.
void DemuxConvert(DemuxContext& context);

// Opens the files of the job, converts and closes them. False when a file cannot be opened,
// an output would replace the input or an existing file its name may not replace, or writing
// an output failed; `reason` (when given)
// then says why. `written` (when given) gets the bytes of Annex B written.
bool DemuxRun(const DemuxJob& job, DemuxCarry& carry, std::string* reason = nullptr,
              uint64_t* written = nullptr);

}  // namespace kelo
