/*
 * Builds the lists through which a slice's reference indices name pictures. InitRefPicLists
 * selects and sorts the Dpb's short-term and long-term buffers, ReorderRefPicLists applies the
 * slice's commands and brings the lists to their active sizes, and BuildMbaffLists splits the
 * finished frame lists into field lists. BuildRefPicLists runs these in that order, since each
 * step reads what the one before left in the lists. The entries are plain pointers to pictures the
 * Dpb holds, with its no-reference picture filling gaps, so the lists are usable only while those
 * pictures live.
 */
#include "decoder/ref_lists.h"

#include <algorithm>

namespace kelo {

namespace {

using PictureList = std::vector<const DecodedPicture*>;
using BufferList = std::vector<const FrameBuffer*>;

// Both bits of usedMask must be set: a buffer holding a single field cannot serve a frame slice as
// a reference.
bool IsShortTermFrame(const FrameBuffer& b) {
  return b.usedMask == 3 && b.frame && b.frame->usedForReference && !b.frame->isLongTerm;
}

bool IsLongTermFrame(const FrameBuffer& b) {
  return b.usedMask == 3 && b.frame && b.frame->usedForReference && b.frame->isLongTerm;
}

// Buffers for which `keep` holds, in the Dpb's order.
template <typename Keep>
BufferList Select(std::span<FrameBuffer* const> buffers, Keep keep) {
  BufferList result;
  for (const FrameBuffer* b : buffers) {
    if (keep(*b)) result.push_back(b);
  }
  return result;
}

// Dereferences no frame, but the sorts around it do, so the buffers must have been selected by a
// test that requires one.
PictureList FramesOf(const BufferList& buffers) {
  PictureList result;
  for (const FrameBuffer* b : buffers) result.push_back(b->frame.get());
  return result;
}

// 8.2.4.2.5: fields of the buffers, alternating parity from the current one; `wanted` tells
// whether a field takes part (short-term or long-term reference).
template <typename Wanted>
void AppendAlternatingFields(const BufferList& buffers, PictureStructure parity, Wanted wanted,
                             PictureList& out) {
  const auto fieldOf = [](const FrameBuffer& b, PictureStructure p) {
    return p == kTopField ? b.topField.get() : b.bottomField.get();
  };
  const PictureStructure other = parity == kTopField ? kBottomField : kTopField;
  // Each parity has its own cursor, so a missing field is skipped without losing the alternation.
  // For a top field and buffers A (both fields), B (top only) and C (both), the result is A top, A
  // bottom, B top, C bottom, C top.
  size_t same = 0;
  size_t opposite = 0;
  // The next wanted field of parity p from position `pos` on, or null.
  const auto next = [&](size_t& pos, PictureStructure p) -> const DecodedPicture* {
    for (; pos < buffers.size(); ++pos) {
      const DecodedPicture* f = fieldOf(*buffers[pos], p);
      if (f && wanted(*f)) {
        // Moves past the buffer before returning, or the next call would yield the same field
        // again.
        ++pos;
        return f;
      }
    }
    return nullptr;
  };
  bool takeSame = true;
  for (;;) {
    const DecodedPicture* f = takeSame ? next(same, parity) : next(opposite, other);
    if (!f) {
      // One parity ran out: the rest of the other follows in order.
      const DecodedPicture* rest;
      while ((rest = takeSame ? next(opposite, other) : next(same, parity))) out.push_back(rest);
      return;
    }
    out.push_back(f);
    takeSame = !takeSame;
  }
}

bool IsShortTermRef(const DecodedPicture& p) {
  return p.usedForReference && !p.isLongTerm;
}
bool IsLongTermRef(const DecodedPicture& p) {
  return p.usedForReference && p.isLongTerm;
}

PictureList FieldList(const BufferList& shortTerm, const BufferList& longTerm,
                      PictureStructure parity) {
  PictureList out;
  AppendAlternatingFields(shortTerm, parity, IsShortTermRef, out);
  AppendAlternatingFields(longTerm, parity, IsLongTermRef, out);
  return out;
}

// Entries with order count <= currPoc by descending count, then the others by ascending
// count (list 0); the reverse split for list 1.
BufferList ByOrderCount(BufferList buffers, int currPoc, bool list1) {
  // With currPoc 8 and counts 2, 6, 10 and 12, list 0 becomes 6, 2, 10, 12 and list 1 becomes 10,
  // 12, 6, 2. The buffers come in by value, so a caller can derive both lists from one selection.
  std::stable_sort(buffers.begin(), buffers.end(), [&](const FrameBuffer* a, const FrameBuffer* b) {
    const bool aBefore = a->poc <= currPoc;
    const bool bBefore = b->poc <= currPoc;
    if (aBefore != bBefore) return list1 ? !aBefore : aBefore;
    return aBefore ? a->poc > b->poc : a->poc < b->poc;
  });
  return buffers;
}

void SortByLongTermFrameIdx(BufferList& buffers) {
  std::stable_sort(buffers.begin(), buffers.end(), [](const FrameBuffer* a, const FrameBuffer* b) {
    return a->longTermFrameIdx < b->longTermFrameIdx;
  });
}

// PicNumF / LongTermPicNumF of 8.2.4.3: for pictures of the other kind a value the number
// searched for never takes (MaxPicNum; -1, as long_term_pic_num is not negative).
int64_t PicNumF(const DecodedPicture* p, int64_t maxPicNum) {
  return IsShortTermRef(*p) ? p->picNum : maxPicNum;
}
int64_t LongTermPicNumF(const DecodedPicture* p) {
  return IsLongTermRef(*p) ? p->longTermPicNum : -1;
}

// Applies one list's commands until idc 3. Each command puts a picture at the next index from 0 on
// and pushes the others back. Pictures are looked up in the Dpb by number, so a command can also
// bring in one that the initial list lacked.
void ReorderList(const Dpb& dpb, const RefListSlice& slice, int list, PictureList& entries) {
  const RefPicListReordering& r = slice.reordering[list];
  const int numActive = slice.numRefIdxActive[list];
  const bool field = slice.structure != kFrame;
  const int64_t maxFrameNum = dpb.maxFrameNum();
  // Field numbers count in steps of two, with the odd ones for the current parity: in a field with
  // frame_num 5 the current number is 11, and the range doubles as well.
  const int64_t currPicNum = field ? 2 * int64_t{slice.frameNum} + 1 : slice.frameNum;
  const int64_t maxPicNum = field ? 2 * maxFrameNum : maxFrameNum;
  const DecodedPicture* noReference = dpb.noReferencePicture();

  // One entry longer than the final list while commands run.
  entries.resize(numActive + 1, noReference);
  // Only short-term commands move the prediction; a long-term command in between leaves it as it
  // was.
  int64_t picNumPred = currPicNum;
  int refIdx = 0;
  for (int k = 0; k < kMaxHeaderListEntries; ++k) {
    const int idc = r.reordering_of_pic_nums_idc[k];
    if (idc == 3) break;
    if (idc < 0 || idc > 3) Fail(kRangeCode, "Invalid remapping_of_pic_nums_idc command");
    // Keeps refIdx below numActive, so the insertion below stays within the list and its spare
    // entry.
    if (refIdx >= numActive) Fail(kRangeCode, "more reordering commands than reference indices");

    const DecodedPicture* picture = noReference;
    bool shortTerm = idc != 2;
    int64_t number = 0;
    if (shortTerm) {
      const int64_t delta = int64_t{r.abs_diff_pic_num_minus1[k]} + 1;
      int64_t noWrap = idc == 0 ? picNumPred - delta : picNumPred + delta;
      // With maxPicNum 16, a prediction of 3 and a difference of 5, noWrap goes from -2 to 14. As
      // 14 is above currPicNum 3, the number searched for is -2 again, that of a picture from
      // before the frame_num wrap.
      if (idc == 0 && noWrap < 0) noWrap += maxPicNum;
      if (idc == 1 && noWrap >= maxPicNum) noWrap -= maxPicNum;
      // The prediction keeps the value in 0 to maxPicNum - 1 (14 in that case), not the possibly
      // negative number used for the search.
      picNumPred = noWrap;
      number = noWrap > currPicNum ? noWrap - maxPicNum : noWrap;
      // A picture that is not found still takes up its index, as the no-reference picture. That is
      // an error only if it ends up as the last active entry, which ReorderRefPicLists checks.
      if (const DecodedPicture* p = dpb.FindShortTerm(number, field).picture) picture = p;
    } else {
      number = r.long_term_pic_idx[k];
      if (const DecodedPicture* p = dpb.FindLongTerm(number, field).picture) picture = p;
    }

    // Insert at refIdx (8-37, 8-38) and drop the later duplicate of the picture.
    for (int c = numActive; c > refIdx; --c) entries[c] = entries[c - 1];
    // Moving C to the front of A, B, C gives C, A, B, C after the shift, and the loop below then
    // drops the later C. The spare entry keeps the last picture from being lost before the
    // duplicate is removed. As n never passes c, the entries can be compacted in place.
    entries[refIdx++] = picture;
    int n = refIdx;
    for (int c = refIdx; c <= numActive; ++c) {
      const int64_t f = shortTerm ? PicNumF(entries[c], maxPicNum) : LongTermPicNumF(entries[c]);
      if (f != number) entries[n++] = entries[c];
    }
  }
  entries.resize(numActive);
}

}  // namespace

RefListSlice RefListSliceOf(const SliceHeader& header, int currPoc, int picOrderCntType,
                            bool nonConformingStart) {
  RefListSlice s;
  s.sliceType = header.derived.sliceType;
  s.structure = static_cast<PictureStructure>(header.derived.structure);
  s.frameNum = static_cast<unsigned>(header.record.frame_num);
  s.currPoc = currPoc;
  s.picOrderCntType = picOrderCntType;
  s.numRefIdxActive[0] = header.derived.numRefIdxActive[0];
  s.numRefIdxActive[1] = header.derived.numRefIdxActive[1];
  // Points at the parsed commands without copying them, so they must outlive the returned value.
  s.reordering = header.record.reordering;
  s.nonConformingStart = nonConformingStart;
  return s;
}

void InitRefPicLists(Dpb& dpb, const RefListSlice& slice, RefPicLists& lists) {
  for (PictureList& l : lists) l.clear();
  if (slice.sliceType == kSliceI || slice.sliceType == kSliceSI) return;
  // Has to come before the sorts below, which order by the picture and buffer numbers for the
  // current frame_num.
  dpb.ComputePictureNumbers(slice.frameNum, slice.structure);
  const bool field = slice.structure != kFrame;
  const bool bSlice = slice.sliceType == kSliceB;
  PictureList& list0 = lists[0];
  PictureList& list1 = lists[1];

  if (!bSlice) {
    if (!field) {
      BufferList shortTerm = Select(dpb.shortTermBuffers(), IsShortTermFrame);
      std::stable_sort(shortTerm.begin(), shortTerm.end(),
                       [](const FrameBuffer* a, const FrameBuffer* b) {
                         // Highest picNum first, so the most recently decoded frame gets the
                         // shortest index; long-term frames follow by ascending number.
                         return a->frame->picNum > b->frame->picNum;
                       });
      BufferList longTerm = Select(dpb.longTermBuffers(), IsLongTermFrame);
      std::stable_sort(longTerm.begin(), longTerm.end(),
                       [](const FrameBuffer* a, const FrameBuffer* b) {
                         return a->frame->longTermPicNum < b->frame->longTermPicNum;
                       });
      list0 = FramesOf(shortTerm);
      const PictureList longTermFrames = FramesOf(longTerm);
      list0.insert(list0.end(), longTermFrames.begin(), longTermFrames.end());
    } else {
      // Buffers are taken unfiltered because one field may be a reference while the other is not;
      // FieldList tests each field by itself.
      BufferList shortTerm =
          Select(dpb.shortTermBuffers(), [](const FrameBuffer&) { return true; });
      std::stable_sort(shortTerm.begin(), shortTerm.end(),
                       [](const FrameBuffer* a, const FrameBuffer* b) {
                         return a->frameNumWrap > b->frameNumWrap;
                       });
      BufferList longTerm = Select(dpb.longTermBuffers(), [](const FrameBuffer&) { return true; });
      SortByLongTermFrameIdx(longTerm);
      list0 = FieldList(shortTerm, longTerm, slice.structure);
    }
  } else {
    // With pic_order_cnt_type 0 inferred frames have no meaningful order count: left out.
    const auto usable = [&](const FrameBuffer& b) {
      return !(slice.picOrderCntType == 0 && b.frame && b.frame->nonExisting);
    };
    if (!field) {
      const BufferList shortTerm = Select(dpb.shortTermBuffers(), [&](const FrameBuffer& b) {
        return IsShortTermFrame(b) && usable(b);
      });
      BufferList longTerm = Select(dpb.longTermBuffers(), IsLongTermFrame);
      std::stable_sort(longTerm.begin(), longTerm.end(),
                       [](const FrameBuffer* a, const FrameBuffer* b) {
                         return a->frame->longTermPicNum < b->frame->longTermPicNum;
                       });
      const PictureList longTermFrames = FramesOf(longTerm);
      // Both lists start from the same short-term selection and differ only in which side of
      // currPoc comes first. The long-term frames are appended to both in the same order.
      list0 = FramesOf(ByOrderCount(shortTerm, slice.currPoc, false));
      list1 = FramesOf(ByOrderCount(shortTerm, slice.currPoc, true));
      list0.insert(list0.end(), longTermFrames.begin(), longTermFrames.end());
      list1.insert(list1.end(), longTermFrames.begin(), longTermFrames.end());
    } else {
      // One stored field is enough here, unlike for frames, so the second field of a frame can
      // refer to the first.
      const BufferList shortTerm = Select(dpb.shortTermBuffers(), [&](const FrameBuffer& b) {
        return b.usedMask != 0 && usable(b);
      });
      BufferList longTerm = Select(dpb.longTermBuffers(), [](const FrameBuffer&) { return true; });
      SortByLongTermFrameIdx(longTerm);
      list0 = FieldList(ByOrderCount(shortTerm, slice.currPoc, false), longTerm, slice.structure);
      list1 = FieldList(ByOrderCount(shortTerm, slice.currPoc, true), longTerm, slice.structure);
    }
    // When all short-term pictures lie on one side of currPoc, both lists come out equal, and
    // swapping gives list 1 a different first entry. The comparison must precede the cut below,
    // because it concerns the full initial lists: two lists that differ only beyond the active
    // size are not swapped.
    if (list1.size() > 1 && list1 == list0) std::swap(list1[0], list1[1]);
  }
  // Lists are only shortened here. A list that is too short stays so, which lets
  // ReorderRefPicLists notice it.
  if (list0.size() > static_cast<size_t>(slice.numRefIdxActive[0])) {
    list0.resize(slice.numRefIdxActive[0]);
  }
  if (list1.size() > static_cast<size_t>(slice.numRefIdxActive[1])) {
    list1.resize(slice.numRefIdxActive[1]);
  }
}

void ReorderRefPicLists(const Dpb& dpb, const RefListSlice& slice, RefPicLists& lists) {
  if (slice.sliceType == kSliceI || slice.sliceType == kSliceSI) return;
  const int listCount = slice.sliceType == kSliceB ? 2 : 1;
  for (int list = 0; list < listCount; ++list) {
    PictureList& entries = lists[list];
    if (slice.reordering && slice.reordering[list].ref_pic_list_reordering_flag) {
      ReorderList(dpb, slice, list, entries);
    }
    const size_t numActive = static_cast<size_t>(slice.numRefIdxActive[list]);
    // A list fails if it is too short or if its last active entry is the no-reference picture.
    // Gaps at lower indices pass. After a start at a recovery point, references may be absent, so
    // decoding goes on.
    if (entries.size() < numActive ||
        (numActive > 0 && entries[numActive - 1] == dpb.noReferencePicture())) {
      if (!slice.nonConformingStart) {
        Fail(
            kRangeCode,
            list == 0
                ? "RefPicList0[ num_ref_idx_l0_active_minus1 ] is equal to 'no reference picture'"
                : "RefPicList1[ num_ref_idx_l1_active_minus1 ] is equal to 'no reference picture'");
      }
    }
    // Gives each index below numActive an entry, so later code can index the list without a length
    // test.
    entries.resize(numActive, dpb.noReferencePicture());
  }
}

// Each frame entry k becomes field entries 2k and 2k + 1, with the field of the macroblock's own
// parity first. Frames F0 and F1 give F0 top, F0 bottom, F1 top, F1 bottom in the top list, and
// the two of each pair swapped in the bottom list. Lists 2 and 3 serve top field macroblocks, 4
// and 5 bottom ones.
void BuildMbaffLists(const Dpb& dpb, RefPicLists& lists) {
  const DecodedPicture* noReference = dpb.noReferencePicture();
  for (int list = 0; list < 2; ++list) {
    PictureList& top = lists[2 + list];
    PictureList& bottom = lists[4 + list];
    top.clear();
    bottom.clear();
    for (const DecodedPicture* frame : lists[list]) {
      // A frame without separate fields yields no-reference entries instead of being skipped,
      // which would shift the indices after it.
      const DecodedPicture* t = frame && frame->topField ? frame->topField : noReference;
      const DecodedPicture* b = frame && frame->bottomField ? frame->bottomField : noReference;
      top.insert(top.end(), {t, b});
      bottom.insert(bottom.end(), {b, t});
    }
  }
}

void BuildRefPicLists(Dpb& dpb, const RefListSlice& slice, RefPicLists& lists) {
  InitRefPicLists(dpb, slice, lists);
  ReorderRefPicLists(dpb, slice, lists);
  // Runs for frames whether or not they are MBAFF, and last, since it copies the final order.
  if (slice.structure == kFrame) BuildMbaffLists(dpb, lists);
}

// Identifiers keep the positions of the list entries, so a reference index selects the same
// picture in either form.
void StoreListIdentifiers(const RefPicLists& lists, SliceRefIds& ids) {
  for (size_t l = 0; l < lists.size(); ++l) {
    ids.lists[l].clear();
    for (const DecodedPicture* p : lists[l]) ids.lists[l].push_back(p ? p->id : kNoRefPicId);
  }
}

}  // namespace kelo
