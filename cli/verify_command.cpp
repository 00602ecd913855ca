// verify INPUT [--json] [--kind K] [-j N]: the stream's conformance to the buffer model of the
// hypothetical reference decoder, the level limits and the profile constraints; one line per
// broken rule and a verdict. Exit status 0 conforming, 3 not conforming.
#include <cstdio>
#include <string>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/input_file.h"
#include "cli/output_file.h"
#include "cli/picture_walk.h"
#include "ui/text/json_object.h"
#include "verify/verifier.h"

namespace kelo::cli {

namespace {

// Gives up to nine significant digits without trailing zeros: 0.5 stays 0.5 and 1234567890 becomes
// 1.23456789e+09, which JSON accepts as a number.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

std::string ViolationLine(const StreamVerifier& verifier, const Violation& v) {
  char where[96];
  // A negative access unit marks a violation of the stream as a whole, which has neither a picture
  // number nor a byte position to print.
  if (v.accessUnit < 0) {
    std::snprintf(where, sizeof where, "stream");
  } else {
    // Access units count from 0 in decoding order but are printed from 1, so unit 0 shows as
    // decoding 1. The output number has to be asked of the verifier, which is why it is passed in.
    const int output = verifier.OutputNumberOf(v.accessUnit);
    std::snprintf(where, sizeof where, "picture %d (decoding %d) at byte %lld", output,
                  v.accessUnit + 1, static_cast<long long>(v.position));
  }
  return std::string(where) + ": " + v.clause + ": " + v.rule + ": " + v.values + "\n";
}

std::string Verdict(const VerifyReport& r) {
  char text[200];
  // Violations beyond those listed are counted in omitted, so the total needs both: 100 listed and
  // 20 omitted read as 120 violations.
  const int broken = static_cast<int>(r.violations.size()) + r.omitted;
  if (r.conforms())
    std::snprintf(text, sizeof text, "verdict: conforms (%d access units, %s profile, level %s)\n",
                  r.accessUnits, r.profile.c_str(), r.level.c_str());
  else
    std::snprintf(text, sizeof text,
                  "verdict: does not conform: %d violation%s (%d access units, %s profile, level "
                  "%s)\n",
                  broken, broken == 1 ? "" : "s", r.accessUnits, r.profile.c_str(),
                  r.level.c_str());
  return text;
}

// Builds the whole report in one string that the outer object, the nested objects and the
// hand-written brackets all append to. The order of calls is therefore the order of the text, and
// each inner object must be closed before anything is added to the one around it.
std::string ReportJson(const StreamVerifier& verifier, const VerifyReport& r) {
  std::string out;
  JsonObject o(out);
  o.Int("accessUnits", r.accessUnits);
  o.String("profile", r.profile);
  o.String("level", r.level);
  // Key writes the name alone. Its value must be appended to out next, before another member is
  // started; the arrays and the Number values below rely on the same pattern.
  o.Key("conforms");
  out += r.conforms() ? "true" : "false";
  o.Int("omitted", r.omitted);
  o.Key("notes");
  out += '[';
  for (size_t i = 0; i < r.notes.size(); ++i) {
    // The comma goes before each element except the first, so an empty list gives a plain [] and
    // no comma trails.
    if (i) out += ',';
    std::string note;
    JsonObject n(note);
    n.String("text", r.notes[i]);
    n.Close();
    out += note;
  }
  out += ']';
  o.Key("violations");
  out += '[';
  for (size_t i = 0; i < r.violations.size(); ++i) {
    const Violation& v = r.violations[i];
    if (i) out += ',';
    JsonObject j(out);
    j.Int("picture", verifier.OutputNumberOf(v.accessUnit));
    j.Int("decoding", v.accessUnit + 1);
    j.Int("offset", v.position);
    j.String("clause", v.clause);
    j.String("rule", v.rule);
    j.String("values", v.values);
    j.Close();
  }
  out += ']';
  o.Key("schedules");
  out += '[';
  // Each trace is one buffer schedule, with its parameters first and then a point for each picture
  // it holds.
  for (size_t i = 0; i < r.traces.size(); ++i) {
    const CpbTrace& t = r.traces[i];
    if (i) out += ',';
    JsonObject s(out);
    s.String("hrd", t.schedule.nal ? "nal" : "vcl");
    s.Int("schedSelIdx", t.schedule.schedSelIdx);
    s.Key("bitRate");
    out += Number(t.schedule.bitRate);
    s.Key("cpbSize");
    out += Number(t.schedule.cpbSize);
    s.Key("cbr");
    out += t.schedule.cbr ? "true" : "false";
    s.Key("inferred");
    out += t.schedule.inferred ? "true" : "false";
    s.Key("pictures");
    out += '[';
    for (size_t k = 0; k < t.points.size(); ++k) {
      const CpbPoint& p = t.points[k];
      if (k) out += ',';
      JsonObject q(out);
      // Numbered from 1 like the violations' decoding member, so the two can be matched.
      q.Int("decoding", p.accessUnit + 1);
      q.Int("bits", static_cast<long long>(p.bits));
      q.Key("arrival");
      out += Number(p.arrivalStart);
      q.Key("finalArrival");
      out += Number(p.arrivalEnd);
      q.Key("removal");
      out += Number(p.removal);
      q.Key("fullnessBefore");
      out += Number(p.fullnessBefore);
      q.Key("fullnessAfter");
      out += Number(p.fullnessAfter);
      q.Close();
    }
    out += ']';
    s.Close();
  }
  out += ']';
  o.Close();
  return out + "\n";
}

}  // namespace

int RunVerify(int argc, char** argv) {
  const auto args = Args::Parse(argc, argv, {"-o", "--kind", "-j"}, {"--json"});
  WalkOptions options;
  if (!args || args->positional().size() != 1 || !ReadJobsOption(*args, options)) {
    std::fputs("usage: h264kelo-cli verify INPUT [--json] [-o OUT] [--kind K] [-j N]\n", stderr);
    return kExitUsage;
  }
  const std::optional<ResolvedInput> input =
      ResolveInput(args->positional()[0], args->Value("--kind"));
  // The input is resolved here and not by the walk, because the header scan and the walk both need
  // the result.
  if (!input) return kExitInputFailed;
  // The access units are read from the headers while the pictures are decoded: the limits on
  // vectors and macroblocks need their macroblock records; the rest stands without.
  StreamVerifier verifier;
  // This points into the local input, which has to outlive the walk; it does, since the walk runs
  // inside ScanWhile below.
  options.resolved = &*input;
  options.use = PictureUse::kRecordsOnly;
  bool decoded = false;
  try {
    // The callback decodes the pictures and hands them to the verifier while the scan is in
    // progress. It stores its outcome in decoded, which is read after ScanWhile has returned.
    verifier.ScanWhile(input->annexbPath, input->kind, [&] {
      decoded = RunWalk(options, verifier.DecodedPictureWalk(), BatchOutput{}) == kExitDone;
    });
  } catch (const StreamError& e) {
    std::fprintf(stderr, "h264kelo-cli: %s", e.text.c_str());
    return kExitInputFailed;
  }
  VerifyReport report = verifier.Finish();
  // A failed walk does not end the command: the checks based on headers still hold, and the note
  // tells the reader which ones were left out.
  if (!decoded)
    report.notes.push_back(
        "the pictures could not be decoded: the limits on motion vectors and macroblocks are not "
        "checked");
  // The output is opened after the scan, so an input that cannot be read returns before any output
  // is opened.
  OutputFile out(args->Value("-o", "-"), {args->positional()[0]});
  if (!out.isOpen()) return out.openStatus();
  if (args->Has("--json")) {
    out.Write(ReportJson(verifier, report));
  } else {
    for (const std::string& note : report.notes) out.Write("note: " + note + "\n");
    for (const Violation& v : report.violations) out.Write(ViolationLine(verifier, v));
    if (report.omitted > 0)
      out.Write("... and " + std::to_string(report.omitted) + " more like these\n");
    out.Write(Verdict(report));
  }
  // The exit status uses the same conforms() as the verdict line and the JSON member, so the three
  // agree.
  return out.Finish(report.conforms() ? kExitDone : kExitNotConforming);
}

}  // namespace kelo::cli
