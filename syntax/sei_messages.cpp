// The SEI messages written as lines only, and the recovery point and marking repetition.
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "syntax/field_log.h"
#include "syntax/sei_payload.h"
#include "syntax/slice_header.h"

namespace kelo {

namespace {

// A user data byte as the character shown beside it: control and non-ASCII bytes become a
// blank, so that no byte can break the line structure of the SyntaxFile.
char Printable(uint32_t byte) {
  return byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : ' ';
}

void ParseFiller(SeiPayload& p) {
  p.Line(3, "for( k = 0; k < payloadSize; k++)");
  for (int k = 0; k < p.size(); ++k) p.U(4, 8, "ff_byte /* equal to 0xFF */");
}

// Here i counts the payload bytes taken so far, the country code included. Four bytes with a code
// other than 0xFF leave three payload bytes; with 0xFF the extension takes one and two remain.
void ParseItuT35(SeiPayload& p) {
  const uint32_t country = p.U(3, 8, "itu_t_t35_country_code");
  int i = 1;
  if (country == 0xFF) {
    p.Line(3, "if( itu_t_t35_country_code != 0xFF ) {...} else ");
    p.U(4, 8, "itu_t_t35_country_code_extension_byte");
    i = 2;
  }
  p.Line(3, "do {");
  // The body runs before the test, so at least one byte line is written; in a one-byte payload it
  // shows a zero read past the end.
  do {
    // Reading from bits() bypasses U(), so these bytes get their own line format and do not reach
    // the field log.
    p.Line(4, "%3u <- itu_t_t35_payload_byte", ReadBits(p.bits(), 8));
    ++i;
  } while (i < p.size());
  p.Line(3, "} while(i < payloadSize)");
}

void ParseUnregistered(SeiPayload& p) {
  // Room for 16 bytes as two hex digits each plus the terminator; each snprintf overwrites the
  // terminator of the one before.
  char uuid[33];
  for (int i = 0; i < 16; ++i) std::snprintf(uuid + 2 * i, 3, "%02x", ReadBits(p.bits(), 8));
  p.Line(3, "0x%s <- uuid_iso_iec_11578", uuid);
  p.Line(3, "for( i = 16; i < payloadSize; i++ )");
  for (int i = 16; i < p.size(); ++i) {
    const uint32_t byte = ReadBits(p.bits(), 8);
    p.Line(4, "%u('%c') <- user_data_payload_byte", byte, Printable(byte));
  }
}

void ParseSceneInfo(SeiPayload& p) {
  if (!p.U(3, 1, "scene_info_present_flag")) return;
  p.Ue(4, "scene_id");
  const uint32_t transition = p.Ue(4, "scene_transition_type");
  if (transition > 3) {
    p.Line(4, "if(scene_transition_type>3)");
    p.Ue(5, "second_scene_id");
  }
}

void ParseSubSeqInfo(SeiPayload& p) {
  p.Ue(3, "sub_seq_layer_num");
  p.Ue(3, "sub_seq_id");
  p.U(3, 1, "first_ref_pic_flag");
  p.U(3, 1, "leading_non_ref_pic_flag");
  p.U(3, 1, "last_pic_flag");
  if (p.U(3, 1, "sub_seq_frame_num_flag")) p.Ue(4, "sub_seq_frame_num");
}

void ParseSubSeqLayers(SeiPayload& p) {
  const uint32_t layers = p.Ue(3, "num_sub_layers_minus1");
  p.Line(3, "for(layer=0;layer<=num_sub_layers_minus1;layer++)");
  // The count comes from the stream and may be in the billions; a pass takes 33 bits, so
  // Exhausted() ends the loop soon after the data does.
  for (uint32_t layer = 0; layer <= layers && !p.Exhausted(); ++layer) {
    p.U(4, 1, "accurate_statistics_flag");
    p.U(4, 16, "average_bit_rate");
    p.U(4, 16, "average_frame_rate");
  }
}

// Each branch must use exactly its own bits, as the two flags after it follow directly: 4 bits in
// total with field views, 5 without.
void ParseStereoVideoInfo(SeiPayload& p) {
  const uint32_t fieldViews = p.U(3, 1, "field_views_flags");
  if (fieldViews) {
    p.Line(3, "if(field_views_flags)");
    p.U(4, 1, "top_field_is_left_view_flag");
  } else {
    p.Line(3, "if(!field_views_flags)");
    p.U(4, 1, "current_frame_is_left_view_flag");
    p.U(4, 1, "next_frame_is_second_view_flag");
  }
  p.U(3, 1, "left_view_self_contained_flag");
  p.U(3, 1, "right_view_self_contained_flag");
}

}  // namespace

// Any type but 3 and 4 is read as unregistered user data, so callers must pass only 3, 4 or 5.
void ParseUserDataPayload(SeiPayload& p, int payloadType) {
  if (payloadType == 3) {
    ParseFiller(p);
  } else if (payloadType == 4) {
    ParseItuT35(p);
  } else {
    ParseUnregistered(p);
  }
}

void ParseRecoveryPoint(SeiPayload& p, const SeiTarget& target) {
  const uint32_t count = p.Ue(3, "recovery_frame_cnt");
  p.U(3, 1, "exact_match_flag");
  p.U(3, 1, "broken_link_flag");
  p.U(3, 2, "changing_slice_group_idc");
  // Clamped before the cast so a large count cannot turn negative: 3000000000 becomes 2147483647.
  target.effects->RecoveryPointReceived(static_cast<int>(std::min<uint32_t>(count, INT32_MAX)));
}

void ParseMarkingRepetition(SeiPayload& p, const SeiTarget& target) {
  const uint32_t idr = p.U(3, 1, "original_idr_flag");
  p.Ue(3, "original_frame_num");
  const SeqParamSet* sps = target.sets->activeSps();
  // The stream does not say here whether field flags follow; the active SPS decides, and without
  // one they are not read.
  if (sps != nullptr && !sps->frame_mbs_only_flag) {
    p.Line(3, "if( !frame_mbs_only_flag )");
    if (p.U(4, 1, "original_field_pic_flag")) p.U(4, 1, "original_bottom_field_flag");
  }
  // The repeated marking is read into a record of its own and dropped: the decoder's marking
  // state is never touched.
  SyntaxReader in(p.bits(), nullptr);
  RefPicMarking marking;
  // Continues from the current bit of the payload, as the reader works on p's own BitReader. With
  // a null log, its elements go unrecorded.
  ReadRefPicMarking(in, idr != 0, marking);
}

void ParseSparePic(SeiPayload& p, const SeiTarget& target) {
  const SeqParamSet* sps = target.sets->activeSps();
  // Without an active SPS the map size is 0, so neither map unit loop runs and activeFormat() is
  // not called.
  const int mapUnits = sps != nullptr ? target.sets->activeFormat().PicSizeInMapUnits : 0;
  p.Ue(3, "target_frame_num");
  const uint32_t spareField = p.U(3, 1, "spare_field_flag");
  if (spareField) {
    p.Line(3, "if( spare_field_flag )");
    p.U(4, 1, "target_bottom_field_flag");
  }
  const uint32_t spares = p.Ue(3, "num_spare_pics_minus1");
  p.Line(3, "for( i = 0; i < num_spare_pics_minus1 + 1; i++ )");
  for (uint32_t i = 0; i <= spares && !p.Exhausted(); ++i) {
    const int index = static_cast<int>(i);
    p.Ue(4, "delta_spare_frame_num", index);
    if (spareField) {
      p.Line(4, "if( spare_field_flag )");
      p.U(5, 1, "spare_bottom_field_flag", index);
    }
    const uint32_t area = p.Ue(4, "spare_area_idc", index);
    if (area == 1) {
      p.Line(4, "if( spare_area_idc[ i ] = = 1 )");
      p.Line(5, "for( j = 0; j < PicSizeInMapUnits; j++ )");
      for (int j = 0; j < mapUnits && !p.Exhausted(); ++j) p.U(6, 1, "spare_unit_flag", index, j);
    } else if (area == 2) {
      p.Line(4, "else if( spare_area_idc[ i ] = = 2 )");
      p.Line(5, "for( j=0; mapUnitCnt < PicSizeInMapUnits; j++ )");
      // Each run covers its zeros plus the unit that ends it: with 99 map units, runs of 40 and 57
      // add 41 and 58 and finish. 64 bits hold the sum even for a run near 2^32.
      int64_t mapUnitCnt = 0;
      for (int j = 0; mapUnitCnt < mapUnits && !p.Exhausted(); ++j)
        mapUnitCnt += int64_t{p.Ue(6, "zero_run_length", index, j)} + 1;
    }
  }
}

// Takes no SeiTarget, so these types cannot reach the decoder or the summary. A case may read
// fewer bits than the payload holds: ParseSeiNalUnit advances by payloadSize, not by the reader's
// position.
void ParseDescriptivePayload(SeiPayload& p, int payloadType) {
  switch (payloadType) {
    case 9:
      ParseSceneInfo(p);
      break;
    case 10:
      ParseSubSeqInfo(p);
      break;
    case 11:
      ParseSubSeqLayers(p);
      break;
    case 12:
      p.Ue(3, "sub_seq_layer_num");
      p.Ue(3, "sub_seq_id");
      p.U(3, 1, "duration_flag");
      break;
    case 13:
      p.Ue(3, "full_frame_freeze_repitition_period");
      break;
    case 15:
      p.Ue(3, "snapshot_id");
      break;
    case 16:
      p.Ue(3, "progressive_refinement_id");
      p.Ue(3, "num_refinement_steps_minus1");
      break;
    case 17:
      p.Ue(3, "progressive_refinement_id");
      break;
    case 18:
      p.Ue(3, "num_slice_groups_in_set_minus1");
      break;
    case 19:
      p.U(3, 1, "film_grain_characteristics_cancel_flag");
      break;
    case 20:
      p.U(3, 1, "deblocking_display_preference_cancel_flag");
      break;
    case 21:
      ParseStereoVideoInfo(p);
      break;
    default:
      break;  // 14: full_frame_freeze_release has no elements
  }
}

}  // namespace kelo
