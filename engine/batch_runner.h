// The parallel batch runner: a command that walks a whole stream runs on stretches of it, each
// beginning with the access unit of an IDR picture, decoded at the same time by worker threads
// (one AnalysisSession each); their results are handed on in stream order. A walk that reads
// the pictures' macroblock records only (PictureUse::kRecordsOnly, no NAL events, no SyntaxFile)
// is also cut inside GOPs (engine/stretch_scan.h): such a stretch decodes a few pictures before
// its own from a warm-up point, without handing anything of them on. The results are those of
// one session walking the whole stream, byte for byte, messages and their order included:
// - a scan of the stream's headers (no macroblock decoded) finds the stretches and the
//   decoder state at the start of each;
// - a stretch's results are handed on only when the state its session started from equals the
//   state the session of the stretch before ended with, and that session's end (finishing its
//   last picture, outputting the pictures left) raised no error; inside a GOP, when the whole
//   course of its decoder (buffer, order counts) at its first picture equals that of the
//   stretch before at its end, and no picture it handed on, or decoded from there, was a
//   placeholder of its warm-up point or read one's motion;
// - otherwise (a damaged stream whose macroblocks changed the course of decoding, or a stretch
//   whose warm-up did not reach back far enough) the rest of the stream is walked by one
//   session from the last point known to be right (inside a GOP: decoded from the GOP's start,
//   handing on from there);
// - repeated messages are counted over the whole walk, as one session counts them, and
//   summarised at its end.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/positional_writer.h"
#include "engine/session.h"
#include "engine/stretch_scan.h"

namespace kelo {

// What a stretch's walk produces, in the order it arises.
class StretchOutput {
 public:
  virtual ~StretchOutput() = default;
  virtual void Write(std::string_view bytes) = 0;
  virtual void Message(uint32_t code, const std::string& text) = 0;
  virtual void Nal(const NalEvent& event) = 0;
  // A result that is not text (a count, facts for a model run in stream order): `receive` runs
  // on the thread that called RunBatch when the stretch's results are handed on, in its place
  // among them; a stretch walked again or not wanted drops it unrun.
  virtual void Hand(std::function<void()> receive) = 0;
  // The results are no longer wanted: the walk may stop.
  virtual bool cancelled() const = 0;
  // The stretch ends with the stream.
  virtual bool endsStream() const = 0;
  // The walk of the stream ends in this stretch: nothing of the stretches behind it is wanted.
  virtual void EndWalk() = 0;
  virtual bool walkEnded() const = 0;
};

// Where the results go, in stream order, on the thread that called RunBatch. An exception they
// throw stops the workers and leaves RunBatch.
struct BatchOutput {
  std::function<void(std::string_view bytes)> write;
  ErrorCallback message;
  NalCallback nal;  // empty: the sessions have no NAL callback
  // An output that also takes bytes at offsets (empty: it takes them in order only). A stretch
  // whose place the scan foresaw (BatchOptions::outputBytes) writes its bytes there from its
  // worker instead of keeping them for its turn; its messages still wait. The place is checked
  // when the stretch's turn comes: a stretch whose place was wrong, or whose write failed, is
  // walked again in order.
  WriteAtOffset writeAt;
  // After writes at offsets: `write` goes on at `offset`, and nothing behind it is kept.
  std::function<void(int64_t offset)> continueAt;
};

struct BatchOptions {
  std::string path;  // an Annex B or RTP file (RTP is walked as one stretch)
  int kind = 0;
  // Where the units lie in the container the stream came from (the sessions keep it).
  std::shared_ptr<const ContainerPositions> positions;
  // 1: one session walks the stream on the calling thread. When the workers fill the cores the
  // process may run on, up to a quarter more (at least 2) share them once the scan has counted
  // the stretches, where that spares a last round of fewer stretches than workers.
  int workers = 1;
  int cores = 0;  // the cores the workers share; 0: UsableCores()
  // Stretches are at least this long; 0 chooses from the file's size and the workers.
  int64_t minStretchBytes = 0;
  // Each session's SyntaxFile is created in this directory; empty: none is kept.
  std::string syntaxDir;
  // A stretch keeps at most this much of its results in memory while it waits for its turn;
  // the rest waits in a temporary file.
  size_t memoryPerStretch = size_t{32} << 20;
  // What the sessions decode each picture for. With kRecordsOnly a stretch that needs
  // concealment is decoded again in full (kSamples; inside a GOP from the GOP's start), and so
  // is a walk on one session.
  PictureUse use = PictureUse::kShown;
  // What the walk writes for each picture output, foreseen from its headers: with
  // BatchOutput::writeAt the stretches write their bytes at their place.
  OutputBytes outputBytes;
};

// Steps a session opened on a stretch to its end, writing what the command needs to `out`.
// Runs on worker threads, several at once on different sessions.
using StretchWalk = std::function<void(AnalysisSession& session, StretchOutput& out)>;

// How a run went.
struct BatchReport {
  int stretches = 0;       // stretches walked by workers and handed on
  int insideGops = 0;      // of them, those that began inside a GOP
  int placed = 0;          // of them, those that wrote their bytes at their place
  bool restarted = false;  // the rest of the stream was walked by one session (see above)
};

// The cores this process may run on.
int UsableCores();

// Returns false when the stream could not be opened (its messages have been handed on).
bool RunBatch(const BatchOptions& options, const StretchWalk& walk, const BatchOutput& output,
              BatchReport* report = nullptr);

}  // namespace kelo
