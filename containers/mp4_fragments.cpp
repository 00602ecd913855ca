// Movie fragments: the track defaults of mvex/trex, and moof/traf/tfhd/tfdt/trun, whose samples
// are listed for the video tracks in file order.
#include <bit>
#include <cinttypes>

#include "containers/mp4_reader.h"

namespace kelo {

namespace {

// tfhd flags
constexpr uint32_t kBaseDataOffset = 0x1;
constexpr uint32_t kSampleDescriptionIndex = 0x2;
constexpr uint32_t kDefaultDuration = 0x8;
constexpr uint32_t kDefaultSize = 0x10;
constexpr uint32_t kDefaultFlags = 0x20;
// Announces no field; it only places the base at the start of the moof.
constexpr uint32_t kDefaultBaseIsMoof = 0x20000;
// trun flags
constexpr uint32_t kDataOffset = 0x1;
constexpr uint32_t kFirstSampleFlags = 0x4;
// This flag and the three below each add a 32-bit field to every sample of a run; ReadTrun counts
// their bits to get the entry size.
constexpr uint32_t kSampleDuration = 0x100;
constexpr uint32_t kSampleSize = 0x200;
constexpr uint32_t kSampleFlags = 0x400;
constexpr uint32_t kCompositionOffset = 0x800;

// Samples smaller than a length field and a NAL unit header hold nothing to extract.
constexpr uint32_t kSmallestSample = 2;

}  // namespace

// Stores the defaults of each trex under its track ID; ReadTfhd looks them up for every track
// fragment.
void Mp4Reader::MvexChild(const Mp4Box& box, int depth) {
  if (!box.Is("trex")) return;
  ByteCursor c = LoadBody(box);
  c.Skip(4);
  const uint32_t trackId = c.U32();
  Mp4FragmentDefaults d;
  d.sampleDescriptionIndex = c.U32();
  d.sampleDuration = c.U32();
  d.sampleSize = c.U32();
  d.sampleFlags = c.U32();
  Line(depth + 1, "track_ID = %u\n", trackId);
  Line(depth + 1, "default_sample_description_index = %u\n", d.sampleDescriptionIndex);
  Line(depth + 1, "default_sample_duration = %u\n", d.sampleDuration);
  Line(depth + 1, "default_sample_size = %u\n", d.sampleSize);
  Line(depth + 1, "default_sample_flags = %#x\n", d.sampleFlags);
  // Beyond kMaxTracks the values are written out but not kept.
  if (trex_.size() < kMaxTracks) trex_.emplace_back(trackId, d);
}

// Both positions must be set before the walk: the first traf without a base of its own counts from
// the start of this moof.
void Mp4Reader::ReadMoof(const Mp4Box& box, int depth) {
  moofStart_ = box.start;
  nextTrafBase_ = box.start;
  WalkChildren(box, 0, depth + 1, &Mp4Reader::MoofChild);
}

void Mp4Reader::MoofChild(const Mp4Box& box, int depth) {
  if (box.Is("mfhd")) {
    ByteCursor c = LoadBody(box);
    c.Skip(4);
    Line(depth + 1, "sequence_number = %u\n", c.U32());
  }
  if (box.Is("traf")) {
    // Starts from a fresh state, so nothing of the previous traf remains. The base is a
    // provisional one that ReadTfhd may replace.
    traf_ = TrackFragment{};
    traf_.base = nextTrafBase_;
    WalkChildren(box, 0, depth + 1, &Mp4Reader::TrafChild);
    // A following traf without a base of its own starts behind this one's data.
    if (traf_.hasData) nextTrafBase_ = traf_.dataEnd;
  }
}

// The tfhd has to come before the trun boxes, since it sets the track, the defaults and the start
// of the data that ReadTrun uses.
void Mp4Reader::TrafChild(const Mp4Box& box, int depth) {
  if (box.Is("tfhd")) ReadTfhd(box, depth + 1);
  if (box.Is("tfdt")) {
    ByteCursor c = LoadBody(box);
    const int version = static_cast<int>(c.U8());
    c.Skip(3);
    const uint64_t time = version == 1 ? c.U64() : c.U32();
    Line(depth + 1, "baseMediaDecodeTime = %" PRIu64 "\n", time);
  }
  if (box.Is("trun")) ReadTrun(box, depth + 1);
}

// Settles which track the fragment belongs to, its defaults and its base. The optional fields are
// read in the order they stand in the box, so the tests below must keep their order.
void Mp4Reader::ReadTfhd(const Mp4Box& box, int depth) {
  ByteCursor c = LoadBody(box);
  // The top byte is the version; the mask leaves the 24 bits of flags.
  const uint32_t flags = c.U32() & 0xFFFFFF;
  const uint32_t trackId = c.U32();
  Line(depth, "flags = %#x\n", flags);
  Line(depth, "track_ID = %u\n", trackId);
  // -1 stands for a track whose samples are not collected: an unknown ID or a handler other than
  // vide. The search uses tracks_, so the moov must have been read before.
  traf_.track = -1;
  for (size_t i = 0; i < tracks_.size(); ++i) {
    if (tracks_[i].trackId == trackId && tracks_[i].handler_type == "vide")
      traf_.track = static_cast<int>(i);
  }
  // Defaults come in layers: zeroes, then the trex of this track, then the fields of this tfhd. A
  // trex size of 100 and a tfhd size of 200 give 200.
  traf_.defaults = Mp4FragmentDefaults{};
  for (const auto& [id, defaults] : trex_) {
    if (id == trackId) traf_.defaults = defaults;
  }
  // An explicit base wins over the moof flag; with neither, the base that MoofChild set stays.
  if (flags & kBaseDataOffset) {
    traf_.base = c.U64();
    Line(depth, "base_data_offset = %" PRIu64 "\n", traf_.base);
  } else if (flags & kDefaultBaseIsMoof) {
    traf_.base = moofStart_;
  }
  if (flags & kSampleDescriptionIndex) {
    traf_.defaults.sampleDescriptionIndex = c.U32();
    Line(depth, "sample_description_index = %u\n", traf_.defaults.sampleDescriptionIndex);
  }
  if (flags & kDefaultDuration) {
    traf_.defaults.sampleDuration = c.U32();
    Line(depth, "default_sample_duration = %u\n", traf_.defaults.sampleDuration);
  }
  if (flags & kDefaultSize) {
    traf_.defaults.sampleSize = c.U32();
    Line(depth, "default_sample_size = %u\n", traf_.defaults.sampleSize);
  }
  if (flags & kDefaultFlags) {
    traf_.defaults.sampleFlags = c.U32();
    Line(depth, "default_sample_flags = %#x\n", traf_.defaults.sampleFlags);
  }
  // The first run without a data_offset starts at the base.
  traf_.nextData = traf_.base;
}

// Walks a run of samples and records the place and size of each for the track; the data itself is
// read later by WriteFragmentSamples. A run without a data_offset goes on where the previous one
// ended.
void Mp4Reader::ReadTrun(const Mp4Box& box, int depth) {
  ByteCursor c = LoadBody(box);
  const uint32_t flags = c.U32() & 0xFFFFFF;
  const uint32_t count = c.U32();
  Line(depth, "flags = %#x\n", flags);
  Line(depth, "sample_count = %u\n", count);
  uint64_t offset = traf_.nextData;
  if (flags & kDataOffset) {
    const int32_t dataOffset = static_cast<int32_t>(c.U32());
    Line(depth, "data_offset = %d\n", dataOffset);
    // The offset is signed and counts from the base, not from the previous run. It is widened with
    // its sign before the unsigned addition: base 1000 and offset -200 give 800.
    offset = traf_.base + static_cast<uint64_t>(static_cast<int64_t>(dataOffset));
  }
  // Only written out, but it has to be read so that the sample fields line up.
  if (flags & kFirstSampleFlags) Line(depth, "first_sample_flags = %#x\n", c.U32());
  // With sizes and composition offsets present, two bits are set and each entry takes 8 bytes.
  const int fieldBytes = 4 * std::popcount(flags & (kSampleDuration | kSampleSize | kSampleFlags |
                                                    kCompositionOffset));
  uint64_t listed = count;
  if (fieldBytes > 0 && listed * fieldBytes > c.remaining()) {
    // A count of 100 with 8-byte entries and 400 bytes left is cut to 50.
    listed = c.remaining() / fieldBytes;
    Note("trun at %" PRIu64 " lists %u samples but holds %" PRIu64
         "; the others are not extracted\n",
         box.start, count, listed);
  }
  // A null track means that the samples are walked only to move offset on.
  Mp4Track* track = traf_.track >= 0 ? &tracks_[traf_.track] : nullptr;
  for (uint64_t i = 0; i < listed; ++i) {
    // Samples of one size without fields are walked one by one only while they are extracted
    // (the run's count is not bounded by its box then).
    if (fieldBytes == 0 &&
        (!track || fragmentsCut_ || traf_.defaults.sampleSize < kSmallestSample)) {
      // Adds the remaining samples in one step, so the next run still starts in the right place.
      offset += (listed - i) * traf_.defaults.sampleSize;
      break;
    }
    if (flags & kSampleDuration) c.U32();
    uint32_t size = traf_.defaults.sampleSize;
    if (flags & kSampleSize) {
      size = c.U32();
      Line(depth, "sample_size = %u\n", size);
    }
    if (flags & kSampleFlags) c.U32();
    if (flags & kCompositionOffset) c.U32();
    // The sizes still count here, because a following run or traf may start where this one ends.
    if (!track || fragmentsCut_) {
      offset += size;
      continue;
    }
    // Compared in two steps, since offset + size could wrap around.
    if (offset > in_.size() || size > in_.size() - offset) {
      Note("a sample of track %u at %" PRIu64
           " runs past the end of the file; the rest of its fragment is not extracted\n",
           track->trackId, offset);
      // With track null, the remaining samples of this run are passed over and the note is not
      // repeated.
      track = nullptr;
      continue;
    }
    if (size >= kSmallestSample) {
      // The total runs over all tracks and fragments. Distinct ranges cannot add up to more than
      // the file, so a larger total means that data is listed repeatedly. Once fragmentsCut_ is
      // set, later fragments add no samples either.
      fragmentBytes_ += size;
      if (fragmentBytes_ > in_.size() || fragmentSampleCount_ >= kMaxFragmentSamples) {
        Note("the fragments list more sample data than the file holds; samples from %" PRIu64
             " on are not extracted\n",
             offset);
        fragmentsCut_ = true;
        continue;
      }
      track->fragmentSamples.push_back({offset, size});
      ++fragmentSampleCount_;
    }
    offset += size;
  }
  // nextData serves the next trun of this traf; dataEnd serves the next traf through
  // nextTrafBase_.
  traf_.nextData = offset;
  traf_.dataEnd = offset;
  traf_.hasData = true;
}

}  // namespace kelo
