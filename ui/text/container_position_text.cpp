/*
 * Turns offsets in the converted Annex B stream into texts that name the packet, sample, block or
 * tag they came from, and relates loss events to the macroblocks they damaged. The unit and byte
 * texts look a place up in ContainerPositions and share PlaceText for the wording. DamageOf joins
 * the losses with a picture's records, and both the tint map and the per-macroblock text are built
 * on its result.
 */
#include "ui/text/container_position_text.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "engine/accessors.h"

namespace kelo {

namespace {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string Format(const char* format, ...) {
  // vsnprintf cuts a longer text to 191 characters plus the terminator.
  char text[192];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// "12" or "12-14".
std::string Range(uint32_t first, uint32_t last) {
  return first == last ? Format("%u", first) : Format("%u-%u", first, last);
}

// PlaceText words the FLV case itself, with its tag number, before it asks here.
const char* ConfigName(PositionSource source) {
  switch (source) {
    case PositionSource::kMp4:
      return "MP4 avcC";
    case PositionSource::kMatroska:
      return "MKV Codec Private";
    default:
      return "FLV sequence header";
  }
}

std::string PlaceText(const ContainerPositions& positions, const ContainerPlace& first,
                      const ContainerPlace& last) {
  const unsigned long long file = first.fileOffset;
  if (first.fromConfig) {
    if (positions.source() == PositionSource::kFlv)
      return Format("FLV tag %u (sequence header), file 0x%llX", first.item, file);
    return Format("%s, file 0x%llX", ConfigName(positions.source()), file);
  }
  switch (positions.source()) {
    case PositionSource::kTransportStream:
      // The temporaries of Range live until the whole call ends, so their c_str() pointers stay
      // valid. The counters are printed as stored: continuity counters wrap at 16, so a unit may
      // read "CC 15-1".
      return Format("TS packet%s %s, PID %u, CC %s, file 0x%llX",
                    first.item == last.item ? "" : "s", Range(first.item, last.item).c_str(),
                    first.group, Range(first.counter, last.counter).c_str(), file);
    case PositionSource::kMp4:
      // Group 0 marks a sample that has no chunk number to print.
      if (first.group == 0)
        return Format("MP4 sample %u (fragment), file 0x%llX", first.item, file);
      return Format("MP4 sample %u, chunk %u, file 0x%llX", first.item, first.group, file);
    case PositionSource::kMatroska:
      return Format("MKV cluster %u, block %u, file 0x%llX", first.group, first.item, file);
    case PositionSource::kFlv:
      return Format("FLV tag %u, file 0x%llX", first.item, file);
    case PositionSource::kRtp:
      return Format("RTP packet %u, seq %u, file 0x%llX", first.item, first.group, file);
  }
  // Reached by a source without a case above; callers get an empty text.
  return std::string();
}

// The record the accessors show for fieldSel, when it has analysis data of its own.
const PictureRecord* ShownRecord(const AnalysisSession* s, int fieldSel) {
  // A derived record is refused too, so callers may dereference its analysis without a check of
  // their own.
  if (s == nullptr || s->current() == nullptr) return nullptr;
  const PictureRecord* r = s->current();
  if (fieldSel == kFieldSelTop) r = r->topField.get();
  if (fieldSel == kFieldSelBottom) r = r->bottomField.get();
  return r != nullptr && !r->derived() ? r : nullptr;
}

}  // namespace

std::string UnitPositionText(const ContainerPositions& positions, uint64_t annexBOffset,
                             uint64_t length) {
  const std::optional<ContainerPlace> first = positions.Locate(annexBOffset);
  if (!first) return std::string();
  // The last byte is located, not the one behind it: offset 100 with length 50 looks up 100 and
  // 149. A length of 0 counts as 1, which keeps the subtraction from stepping in front of the
  // unit. When the last byte is not covered, the first place serves for both ends.
  const std::optional<ContainerPlace> last =
      positions.Locate(annexBOffset + std::max<uint64_t>(length, 1) - 1);
  return PlaceText(positions, *first, last ? *last : *first);
}

std::string BytePositionText(const ContainerPositions& positions, uint64_t annexBOffset) {
  const std::optional<ContainerPlace> place = positions.Locate(annexBOffset);
  return place ? PlaceText(positions, *place, *place) : std::string();
}

std::string LossText(const ContainerPositions& positions, const LossEvent& loss) {
  const unsigned long long file = loss.fileOffset;
  if (positions.source() == PositionSource::kRtp) {
    return Format(
        "RTP packet %u, file 0x%llX: sequence number %u where %u was expected (%u packet%s lost)",
        loss.item, file, loss.found, loss.expected, loss.lost, loss.lost == 1 ? "" : "s");
  }
  return Format(
      "TS packet %u, PID %u, file 0x%llX: continuity_counter %u where %u was expected (%u packet%s "
      "lost)",
      loss.item, loss.group, file, loss.found, loss.expected, loss.lost, loss.lost == 1 ? "" : "s");
}

PictureDamage DamageOf(const PictureAnalysis& picture, const ContainerPositions& positions) {
  PictureDamage damage;
  if (positions.losses().empty() || picture.mbBitPositions.empty()) return damage;
  const int64_t begin = picture.position.sliceOffset();
  int64_t end = begin;
  // The end is one past the byte holding the greatest recorded bit position: bit 17 lies in byte 2
  // and gives 3. Taking the maximum makes the order of the macroblocks irrelevant.
  for (const int64_t bit : picture.mbBitPositions) end = std::max(end, bit / 8 + 1);
  damage.losses = positions.LossesIn(static_cast<uint64_t>(std::max<int64_t>(begin, 0)),
                                     static_cast<uint64_t>(end));
  if (damage.losses.empty()) return damage;
  damage.mbs.assign(picture.mbRecords.size(), 0);
  for (size_t i = 0; i < picture.mbRecords.size(); ++i) {
    const MbRecord& mb = picture.mbRecords[i];
    // A negative sliceNum means no slice claimed the macroblock; a nonzero errFlag marks one with
    // an error.
    damage.mbs[i] = mb.sliceNum < 0 || mb.errFlag != 0;
  }
  return damage;
}

std::vector<uint8_t> DamageTints(const AnalysisSession* s, int fieldSel) {
  const PictureRecord* r = ShownRecord(s, fieldSel);
  if (r == nullptr || s->containerPositions() == nullptr) return {};
  const PictureDamage damage = DamageOf(*r->analysis, *s->containerPositions());
  if (damage.losses.empty()) return {};
  const DecodedPicture& p = *r->picture;
  const int columns = p.picWidthInMbs;
  // The divisor is at least 1, so a picture without a width gives no rows from a division by zero.
  const int rows = p.picSizeInMbs / std::max(columns, 1);
  std::vector<uint8_t> tints(static_cast<size_t>(columns) * rows, 0xFF);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x) {
      // The tints are in raster order of the view while damage.mbs is indexed by macroblock
      // address, so each position is translated. An address outside the array keeps the tint 0xFF.
      const int address = EngineMbAddress(s, x, y, fieldSel);
      if (address >= 0 && static_cast<size_t>(address) < damage.mbs.size() && damage.mbs[address])
        tints[static_cast<size_t>(y) * columns + x] = 0;
    }
  }
  return tints;
}

std::string MbLossText(const AnalysisSession* s, int fieldSel, int mbX, int mbY) {
  const PictureRecord* r = ShownRecord(s, fieldSel);
  if (r == nullptr || s->containerPositions() == nullptr) return std::string();
  const ContainerPositions& positions = *s->containerPositions();
  const PictureDamage damage = DamageOf(*r->analysis, positions);
  const int address = EngineMbAddress(s, mbX, mbY, fieldSel);
  // Without a loss in the picture mbs is empty, so the size test also covers that case.
  if (address < 0 || static_cast<size_t>(address) >= damage.mbs.size() || !damage.mbs[address])
    return std::string();
  std::string text;
  for (const size_t loss : damage.losses) {
    // Events are numbered from 1 in the text, while damage.losses holds indexes from 0.
    text += "    Loss event " + std::to_string(loss + 1) + ": " +
            LossText(positions, positions.losses()[loss]) + "\r\n";
  }
  return text;
}

}  // namespace kelo
