/*
 * Walks the nested boxes of an MP4 file and picks the video track to extract. ReadHeader starts at
 * the top level, and Walk passes each box to the handler of its level, which reads the fields or
 * walks the children in turn. A trak is gathered in track_ and moved to tracks_ at its end, where
 * the movie fragments and ChooseVideoTrack find it. The handlers share buffer_ and the input
 * position, so a body must be used up before the next one is loaded.
 */
#include "containers/mp4_reader.h"

#include <cinttypes>

#include "containers/readers.h"

namespace kelo {

namespace {

// Box types go into a text file: anything unprintable is shown as '.'.
void CopyType(const uint8_t* bytes, char* type) {
  // Writes five bytes with the terminator, so type must have room for them. A zero byte also
  // becomes '.', so the text is four characters long.
  for (int i = 0; i < 4; ++i) type[i] = (bytes[i] >= 0x20 && bytes[i] < 0x7F) ? bytes[i] : '.';
  type[4] = '\0';
}

constexpr uint64_t kStsdEntries = 8;  // the entries follow version, flags and entry_count

}  // namespace

Mp4Reader::Mp4Reader(DemuxContext& context)
    : in_(context.input),
      out_(context.output),
      text_(context.structureText),
      info_(context.infoText) {
  // Reserves capacity only; the buffer stays empty until a body is loaded.
  buffer_.reserve(5120);
}

// A box header at `position`; false when there is none, or when the box is smaller than its
// header or runs past `levelEnd`: that ends the level.
bool Mp4Reader::ReadBoxHeader(uint64_t position, uint64_t levelEnd, Mp4Box* box) {
  // The first test guards the subtraction, which is unsigned and would wrap for a position past
  // the end.
  if (position >= levelEnd || levelEnd - position < 8) return false;
  uint8_t header[16];
  // Needed for every header, because the handler of the previous box has moved the input position.
  in_.Seek(position);
  if (in_.Read(header, 8) != 8) return false;
  ByteCursor c(header, 8);
  box->start = position;
  box->size = c.U32();
  box->headerSize = 8;
  CopyType(header + 4, box->type);
  // A size of 1 means that the real size is a 64-bit number behind the type. The second read goes
  // on at byte 8, where the first one stopped, and the header is then 16 bytes long.
  if (box->size == 1) {
    if (levelEnd - position < 16 || in_.Read(header + 8, 8) != 8) return false;
    ByteCursor large(header + 8, 8);
    box->size = large.U64();
    box->headerSize = 16;
  } else if (box->size == 0) {
    box->size = levelEnd - position;  // to the end of the file (or of the enclosing box)
  }
  // The size counts the header, so an accepted box is at least 8 bytes long: Walk always moves
  // forward, and the end of the box stays within the level.
  return box->size >= static_cast<uint64_t>(box->headerSize) && box->size <= levelEnd - position;
}

// Writes the box's own lines before its handler runs, so that the fields come below them; types no
// handler knows are listed as well. The next position comes from the box's size, not from where
// the handler stopped reading. A bad header ends this level only.
void Mp4Reader::Walk(uint64_t start, uint64_t end, int depth, ChildHandler handler) {
  Mp4Box box;
  for (uint64_t position = start; ReadBoxHeader(position, end, &box); position = box.end()) {
    Line(depth, "%s\n", box.type);
    Line(depth + 1, "size = %" PRIu64 "\n", box.size);
    Line(depth + 1, "type = %s\n", box.type);
    (this->*handler)(box, depth);
  }
}

// The choice waits until the whole file is walked, because fragments behind the moov can still add
// samples to a track.
void Mp4Reader::ReadHeader() {
  Walk(0, in_.size(), 0, &Mp4Reader::FileChild);
  ChooseVideoTrack();
}

// Takes the first enabled H.264 track that has samples, and remembers the first track of each
// lesser kind for the fallbacks. videoKind_ ends as 2 for H.264, 1 for mp4v or s263 and 0 for
// neither; Finish converts only kind 2.
void Mp4Reader::ChooseVideoTrack() {
  videoTrack_ = -1;
  videoKind_ = 0;
  int disabled = -1, empty = -1, encrypted = -1, mpeg4 = -1;
  for (size_t i = 0; i < tracks_.size() && videoTrack_ < 0; ++i) {
    const Mp4Track& t = tracks_[i];
    const int index = static_cast<int>(i);
    if (t.handler_type != "vide") continue;
    // Tested first, so an encrypted track counts as encrypted whatever its codec, samples or
    // enabled flag.
    if (t.encrypted) {
      if (encrypted < 0) encrypted = index;
    } else if (!t.IsH264()) {
      if (mpeg4 < 0 && (t.sampleEntryType == "mp4v" || t.sampleEntryType == "s263")) mpeg4 = index;
    } else if (!t.HasSamples()) {
      if (empty < 0) empty = index;
    } else if (!t.enabled) {
      if (disabled < 0) disabled = index;
    } else {
      videoTrack_ = index;
    }
  }
  // A disabled track gets here only with H.264 samples, so it can be extracted like an enabled
  // one.
  if (videoTrack_ < 0 && disabled >= 0) {
    videoTrack_ = disabled;
    Note("no enabled H.264 video track: the disabled track %d is taken\n", disabled + 1);
  }
  if (videoTrack_ >= 0) {
    videoKind_ = 2;
    const Mp4Track& t = tracks_[videoTrack_];
    Line(0, "video track = %d (track_ID %u, %s, %" PRIu64 " samples, %zu in fragments)\n",
         videoTrack_ + 1, t.trackId, t.sampleEntryType.c_str(),
         t.sampleCount + t.fragmentSamples.size(), t.fragmentSamples.size());
    // Gives a reason for each video track left out, tested in the same order as in the loop above.
    for (size_t i = 0; i < tracks_.size(); ++i) {
      const Mp4Track& other = tracks_[i];
      if (static_cast<int>(i) == videoTrack_ || other.handler_type != "vide") continue;
      Note("video track %zu (track_ID %u, %s) passed over: %s\n", i + 1, other.trackId,
           other.sampleEntryType.c_str(),
           other.encrypted       ? "encrypted"
           : !other.IsH264()     ? "not H.264"
           : !other.HasSamples() ? "no samples"
           : !other.enabled      ? "disabled"
                                 : "another H.264 track was taken");
    }
  } else if (mpeg4 >= 0) {
    // Without a usable H.264 track, one result is reported by rank: an mp4v or s263 track, an
    // H.264 track without samples, an encrypted one, or none. Only the first of these sets
    // videoTrack_; otherwise it stays -1.
    videoTrack_ = mpeg4;
    videoKind_ = 1;
  } else if (empty >= 0) {
    Note(
        "the H.264 track %d (track_ID %u) has no samples: the file holds an initialisation "
        "segment only\n",
        empty + 1, tracks_[empty].trackId);
  } else if (encrypted >= 0) {
    Note("the video track %d (track_ID %u, %s) is encrypted and cannot be extracted\n",
         encrypted + 1, tracks_[encrypted].trackId, tracks_[encrypted].sampleEntryType.c_str());
  } else {
    Info("\nInput stream doesn't have either mpeg4 OR H264 video stream \n");
  }
}

// A moof is matched against the tracks collected so far, so it depends on a moov earlier in the
// file. ReadMoof adds to the depth itself and gets it unchanged.
void Mp4Reader::FileChild(const Mp4Box& box, int depth) {
  if (box.Is("ftyp")) ReadFtyp(box, depth + 1);
  if (box.Is("moov")) WalkChildren(box, 0, depth + 1, &Mp4Reader::MoovChild);
  if (box.Is("moof")) ReadMoof(box, depth);
}

void Mp4Reader::MoovChild(const Mp4Box& box, int depth) {
  if (box.Is("mvhd")) ReadMvhd(box, depth + 1);
  if (box.Is("mvex")) WalkChildren(box, 0, depth + 1, &Mp4Reader::MvexChild);
  if (box.Is("trak")) {
    // Cleared before the walk and stored after it, so the children of a trak can fill it in any
    // order without values from the track before.
    track_ = Mp4Track{};
    WalkChildren(box, 0, depth + 1, &Mp4Reader::TrakChild);
    EndTrack();
  }
}

void Mp4Reader::TrakChild(const Mp4Box& box, int depth) {
  if (box.Is("tkhd") && !track_.hasTkhd) ReadTkhd(box, depth + 1);
  if (box.Is("edts")) WalkChildren(box, 0, depth + 1, &Mp4Reader::EdtsChild);
  if (box.Is("mdia")) {
    // Reset for every mdia, since each has a handler of its own; mdiaEnd_ bounds the search of
    // FindHandler.
    handlerRead_ = false;
    handlerSearched_ = false;
    mdiaEnd_ = box.end();
    WalkChildren(box, 0, depth + 1, &Mp4Reader::MdiaChild);
  }
}

void Mp4Reader::EdtsChild(const Mp4Box& box, int depth) {
  if (box.Is("elst")) ReadElst(box, depth + 1);
}

// A minf that comes before the hdlr starts a search behind it, from its end to the end of the
// mdia. handlerSearched_ keeps a second minf from repeating a search that found nothing.
void Mp4Reader::MdiaChild(const Mp4Box& box, int depth) {
  if (box.Is("mdhd")) ReadMdhd(box, depth + 1);
  if (box.Is("hdlr")) ReadHdlr(box, depth + 1);
  if (box.Is("minf")) {
    // The sample descriptions depend on the handler: find it when it comes later.
    if (!handlerRead_ && !handlerSearched_) FindHandler(box.end(), mdiaEnd_);
    WalkChildren(box, 0, depth + 1, &Mp4Reader::MinfChild);
  }
}

// Fills track_ from the first hdlr in the range. MdiaChild reads the same box again when it gets
// there and writes its lines then.
void Mp4Reader::FindHandler(uint64_t from, uint64_t end) {
  std::FILE* text = text_;
  text_ = nullptr;  // read silently; its lines come where it stands
  Mp4Box box;
  for (uint64_t position = from; ReadBoxHeader(position, end, &box); position = box.end()) {
    if (box.Is("hdlr")) {
      ReadHdlr(box, 0);
      break;
    }
  }
  // Has to be restored on every way out, or the rest of the structure file would stay empty.
  text_ = text;
  handlerSearched_ = true;
}

void Mp4Reader::MinfChild(const Mp4Box& box, int depth) {
  if (box.Is("dinf")) WalkChildren(box, 0, depth + 1, &Mp4Reader::DinfChild);
  if (box.Is("stbl")) WalkChildren(box, 0, depth + 1, &Mp4Reader::StblChild);
  if (box.Is("vmhd")) ReadVmhd(box, depth + 1);
  if (box.Is("smhd")) ReadSmhd(box, depth + 1);
}

void Mp4Reader::DinfChild(const Mp4Box& box, int depth) {
  if (box.Is("dref")) ReadDref(box, depth + 1);
}

// The tables may come in any order; they are only put together when the samples are written.
void Mp4Reader::StblChild(const Mp4Box& box, int depth) {
  if (box.Is("stts")) ReadStts(box, depth + 1);
  if (box.Is("ctts")) ReadCtts(box);
  if (box.Is("stsz")) ReadStsz(box, depth + 1);
  if (box.Is("stsc")) ReadStsc(box, depth + 1);
  if (box.Is("stco")) ReadChunkOffsets(box, depth + 1, 4);
  if (box.Is("co64")) ReadChunkOffsets(box, depth + 1, 8);
  if (box.Is("stss")) ReadStss(box, depth + 1);
  if (box.Is("stsd")) {
    ReadStsdHeader(box, depth + 1);
    WalkChildren(box, kStsdEntries, depth + 1, &Mp4Reader::StsdEntry);
    // Set only after the entries are walked: they fill track_ while this is false, so a second
    // stsd no longer changes it.
    track_.hasStsd = true;
  }
}

// Reads the fixed part that fits the handler and the type, then walks the child boxes behind it.
// The handler has to agree: an avc1 entry in a track that is not vide is treated as a plain one.
void Mp4Reader::StsdEntry(const Mp4Box& box, int depth) {
  const std::string type = box.type;
  // Six reserved bytes and the 2-byte data reference index.
  uint64_t children = 8;  // a plain sample entry
  const bool visual = type == "mp4v" || type == "s263" || type == "avc1" || type == "avc2" ||
                      type == "avc3" || type == "avc4" || type == "encv";
  if (track_.handler_type == "vide" && visual) {
    children = ReadVisualEntry(box, depth + 1);
  } else if (track_.handler_type == "soun" && (type == "samr" || type == "mp4a")) {
    children = ReadAudioEntry(box);
  }
  // Must come after ReadVisualEntry and ReadAudioEntry, which take an empty sampleEntryType as the
  // sign of the first entry.
  if (!track_.hasStsd && track_.sampleEntryType.empty()) {
    track_.sampleEntryType = type;
    if (type == "encv") track_.encrypted = true;
  }
  // A body shorter than its fixed part has no room for children.
  if (children <= box.bodySize()) {
    WalkChildren(box, children, depth + 1, &Mp4Reader::SampleEntryChild);
  }
}

void Mp4Reader::SampleEntryChild(const Mp4Box& box, int depth) {
  if (box.Is("esds")) ReadEsds(box, depth + 1);
  if (box.Is("avcC")) ReadAvcC(box, depth + 1);
  if (box.Is("btrt")) ReadBtrt(box, depth + 1);
  if (box.Is("damr")) ReadDamr(box, depth + 1);
  // Protection information in any entry of the first stsd marks the whole track as encrypted.
  if (box.Is("sinf") && !track_.hasStsd) track_.encrypted = true;
}

// Tracks beyond kMaxTracks are dropped, though their lines are already written. After the move
// track_ must not be read until MoovChild assigns a new one.
void Mp4Reader::EndTrack() {
  if (tracks_.size() >= kMaxTracks) return;
  tracks_.push_back(std::move(track_));
}

std::unique_ptr<ContainerReader> CreateMp4Reader(DemuxContext& context) {
  return std::make_unique<Mp4Reader>(context);
}

}  // namespace kelo
