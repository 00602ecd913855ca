// The picture decoding driver: reads NAL units, keeps the parameter sets, groups slices into
// pictures, decodes their macroblocks and hands finished pictures to the decoded picture
// buffer, from which they leave in output order. One Decoder owns everything of one stream;
// several may coexist.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "decoder/colour_planes.h"
#include "decoder/concealment.h"
#include "decoder/decoder_state.h"
#include "decoder/dpb.h"
#include "decoder/nal_event.h"
#include "decoder/restore_point.h"
#include "decoder/slice_decoder.h"
#include "syntax/nal_reader.h"
#include "syntax/parameter_sets.h"
#include "syntax/sei.h"
#include "syntax/slice_group_map.h"
#include "syntax/slice_header.h"
#include "syntax/syntax_file.h"

namespace kelo {

// What a picture is decoded for.
enum class PictureUse {
  kShown,  // it may become current: decoded with its full analysis record
  // Decoded again only on the way to another picture (a seek): no stage planes or coefficients
  // are kept, and the macroblocks of a non-reference picture are not decoded at all.
  kPassedOver,
  // Only its samples and macroblock records matter (a batch command's walk): decoded, but no
  // stage planes or coefficients are kept.
  kSamples,
  // Only its macroblock records matter (the statistics of a batch command): the macroblocks
  // are read and checked (CheckMacroblock) but no samples are made, nothing is deblocked and
  // no stage plane or coefficient is kept. A picture with macroblocks that no slice decoded
  // is counted (concealedPictures) and not concealed.
  kRecordsOnly,
  // Only the headers matter (a scan of the stream's pictures): no macroblock is decoded and
  // no stage plane or coefficient is kept.
  kHeadersOnly,
};

// What of a decoder's state outlives an IDR picture: the state a decoder started at the
// access unit of an IDR picture (an input offset where no picture is pending) needs to go on
// as the decoder that decoded everything before it. Everything else is reset by the IDR
// picture or belongs to the pictures before it.
struct DecoderCarry {
  ParameterSetTables tables;
  SeiSummary seiSummary;
  ToneMapping toneMapping;
  bool toneMappingPending = false;
  bool spsSeen = false;
  int decodedCount = 0;  // the decoding number of the next picture
  int trackedFrameNum = 0;
  RecoveryState recovery;
  bool recoveryOutputSeen = false;
};

// Whether two carries hold equal values (parameter sets compared by their contents).
bool SameCarry(const DecoderCarry& a, const DecoderCarry& b);

// The decoder's state between two access units as values, beyond the carry: the buffer, the
// order count state and the frame number the next picture is checked against. Two decoders of
// one stream whose courses are the same at one input offset decode, number and output the
// pictures behind it alike, as far as the pictures they read are not placeholders.
struct DecoderCourse {
  DecoderCarry carry;
  Dpb::Outline dpb;
  PocState poc;
  unsigned prevRefFrameNum = 0;
  std::shared_ptr<const SeqParamSet> activeSps;
};
bool SameCourse(const DecoderCourse& a, const DecoderCourse& b);

// What happens at the end of an input that ends before the stream does (EndInputAt) to the
// pictures still waiting for output.
enum class InputEnd {
  kFlush,  // they are output (the picture behind is an IDR picture)
  kDrop,   // they are dropped (an IDR picture with no_output_of_prior_pics_flag)
  kKeep,   // they stay: the decoding goes on elsewhere, where they are output
};

// What the decoder tells the engine. Every call is made synchronously from within Open,
// ReadNextSlice or DecodeNextPicture.
// The header NAL units that the listener hears of once they are parsed.
enum HeaderKind : int { kHeaderSps = 0, kHeaderPps = 1, kHeaderSei = 3 };

class DecoderListener {
 public:
  virtual ~DecoderListener() = default;
  // One event per NAL unit consumed and one per finished picture.
  virtual void OnNalEvent(const NalEvent&) {}
  // An SPS or PPS (id: its seq_parameter_set_id or pic_parameter_set_id) or an SEI NAL unit
  // (id -1) was parsed.
  virtual void OnHeaderParsed(HeaderKind, int /*id*/) {}
  // A frame leaves the decoded picture buffer (output order).
  virtual void OnPictureOutput(const OutputFrame&) {}
  // The decoded picture buffer was flushed.
  virtual void OnDpbFlushed() {}
  // Reported to the user without the engine's delivery condition ("frame_num not equal to
  // zero in IDR picture", code 1).
  virtual void OnDirectMessage(int, std::string_view) {}
  // What the engine needs of the picture being started.
  virtual PictureUse UseOfPicture() { return PictureUse::kShown; }
  // Asked when a frame of a stream of frames starts after `decodedCount` pictures (not at an
  // IDR picture): whether to make a restore point there; OnRestorePoint then receives it.
  virtual bool WantsRestorePoint(int) { return false; }
  virtual void OnRestorePoint(std::shared_ptr<const DecoderRestorePoint>) {}
  // A unit that starts at input offset `unitStart` is about to be handled while a picture is
  // being decoded; nothing of it has been handled yet.
  virtual void BeforeUnit(int64_t, int) {}
};

// Results of ReadNextSlice and DecodeNextPicture.
inline constexpr int kEndOfStream = 1;
inline constexpr int kNewPicture = 2;
inline constexpr int kSamePicture = 3;

class Decoder final : private ActivationListener, private DpbOutput, private SeiEffects {
 public:
  // A stream whose pictures or buffers do not fit `limits` is refused at activation.
  Decoder(DecoderListener& listener, Reporter& reporter, const Limits& limits = kLimits);
  ~Decoder() override;
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Opens the input (kind 0 Annex B, 1 RTP; error 500 when it cannot be opened). The markers
  // "0 Dec No %d" go to `syntaxFile` when given (it must outlive the decoder).
  void Open(const std::string& path, int kind, SyntaxFile* syntaxFile);
  // The same with an open reader.
  void Open(std::unique_ptr<NalReader> reader, SyntaxFile* syntaxFile);

  // Reads NAL units up to and including the next slice: 1 end of stream, 2 the slice starts
  // a new picture (the previous one was finished), 3 it continues the current picture.
  int ReadNextSlice();

  // Decodes the rest of the current picture, whose first slice has been read; returns 1 at
  // the end of the stream (the last picture was finished) or 2 (the next picture started).
  int DecodeNextPicture();

  // Outputs every picture of the decoded picture buffer (end of stream).
  void Flush();

  // Continues reading at an input offset: discards the current picture, flushes the
  // decoded picture buffer, puts the parameter set tables back to `sets` when given (those in
  // force at that offset), makes the next slice start a picture, restarts the decoding count
  // at `decodedCount` and reads up to the next slice.
  int Seek(int64_t position, int decodedCount, const ParameterSetTables* sets);
  // Continues decoding from a restore point: discards the current picture and everything of
  // the buffer without output, takes the point's state and reads its frame's first slice.
  int Restore(const DecoderRestorePoint& point);

  // The recovery after a StreamError: continues behind the unit that failed (one byte past its
  // start when nothing of it was consumed) and reads up to the next slice. At the end of the
  // stream the partly decoded picture is finished.
  int Resynchronise();

  // The state a decoder started at the current input position needs (see DecoderCarry); a
  // picture being decoded counts as finished.
  DecoderCarry carry() const;
  // Right after Open: treats the input as ending at `end` (-1 its end), where Flush does what
  // `atEnd` says.
  void EndInputAt(int64_t end, InputEnd atEnd);
  // Right after Open: continues as a decoder whose state was `carry` at input offset `start`
  // (the start of an access unit, no picture pending) and reads up to the first slice.
  int Resume(const DecoderCarry& carry, int64_t start);
  // The state the decoder is in between two pictures (see DecoderCourse).
  DecoderCourse course() const;
  // The decoding number of the last picture finished whose contents are unknown
  // (DecodedPicture::contentsUnknown), 0 for none.
  int lastUnknownDecoded() const { return lastUnknownDecoded_; }
  // False when a stream error arose while the last picture was finished or the buffer
  // output at the end of the input.
  bool endWasClean() const { return endClean_; }
  // Pictures decoded for their records only that needed concealment.
  int concealedPictures() const { return concealedPictures_; }
  // The header of the slice read last.
  const SliceHeader& sliceHeader() const { return header_; }

  int status() const { return status_; }
  const DecoderState& state() const { return state_; }
  const ParameterSets& parameterSets() const { return sets_; }
  const Dpb& dpb() const { return dpb_; }
  // Bytes the active sequence's pictures may take in the decoder (the buffer's frames and the
  // one being decoded, with their analysis records, and the free planes kept for reuse).
  int64_t bufferBytes() const { return bufferBytes_; }
  // Values of the SEI messages received so far; each finished picture keeps a copy.
  const SeiSummary& seiSummary() const { return seiSummary_; }
  // The last tone mapping message; the next picture takes it over when it is pending.
  const ToneMapping& toneMapping() const { return toneMapping_; }

 private:
  // ActivationListener.
  void CheckSequence(const SeqParamSet& sps, const ActiveFormat& format) override;
  void FinishPicture() override;
  void SequenceActivated(const SeqParamSet& sps, const ActiveFormat& format,
                         bool noOutputOfPriorPics) override;
  // DpbOutput.
  void Output(const OutputFrame& frame) override {
    ReleaseColourPlanes(frame);
    listener_.OnPictureOutput(frame);
  }
  void DpbFlushed() override { listener_.OnDpbFlushed(); }
  // SeiEffects.
  void ActivateSequence(int spsId) override { sets_.ActivateSps(spsId, false, *this); }
  void RecoveryPointReceived(int recoveryFrameCnt) override {
    state_.recovery.pending = true;
    state_.recovery.frameCnt = recoveryFrameCnt;
  }
  void ToneMappingReceived(ToneMapping&& toneMapping) override {
    toneMapping_ = std::move(toneMapping);
    toneMappingPending_ = true;
  }

  // Sets up the slice in nal_; 0 when it was skipped, else kNewPicture or kSamePicture.
  int ReadSlice();
  // Sets up the slice whose partition A is in nal_ and reads its partitions B and C when they
  // follow; 0 when it was skipped, else kNewPicture or kSamePicture.
  int ReadPartitionedSlice();
  // Whether decoding may start (or has started) at the slice in nal_; warns when not.
  bool AdmitsSlice(bool idr);
  // Reads the slice header in nal_, activates its parameter sets, starts a new picture when
  // the slice begins one and builds the reference lists; kNewPicture or kSamePicture.
  int SetUpSlice(bool idr);
  // Loads the partition B (0) or C (1) in partitionNal_[index], read from input offset
  // `start`, and reports it; false when it does not belong to the slice of partition A.
  bool LoadPartition(int index, int64_t start);
  // Finishes the current picture at a unit that begins an access unit.
  void EndAccessUnit();
  void SendEvent(int nalUnitType, int length, bool newPicture, int pictureNumber);
  void SendEventAt(int nalUnitType, int length, int64_t endPosition, bool newPicture,
                   int pictureNumber);
  // The event of the unit in nal_, numbered for the next picture when newPicture.
  void SendUnitEvent(bool newPicture);
  void StartPicture();
  // Offers a restore point to the listener before the frame whose header was just read.
  void OfferRestorePoint();
  void BuildReferenceLists();
  void DecodeSlice();
  void RecordSlice();
  // FinishPicture at the end of the input.
  void FinishAtEnd();
  void WriteSectionMarker();

  DecoderListener& listener_;
  Reporter& reporter_;
  std::unique_ptr<NalReader> reader_;
  NalUnit nal_;
  int64_t unitStart_ = 0;  // input offset where the unit in nal_ began (before its start code)
  int64_t unitEnd_ = 0;    // input offset behind the unit in nal_
  bool spsSeen_ = false;   // an SPS with a known profile has been parsed
  SyntaxFile* syntaxFile_ = nullptr;

  const Limits limits_;
  int64_t bufferBytes_ = 0;
  ParameterSets sets_;
  SliceGroupMap sliceGroups_;
  Dpb dpb_;
  PocState pocState_;
  DecoderState state_;
  std::optional<SliceHeader> previousSlice_;  // the last decoded slice
  int status_ = 0;
  SeiSummary seiSummary_;
  ToneMapping toneMapping_;
  bool toneMappingPending_ = false;

  // The slice just read and its data reader.
  SliceHeader header_;
  BitReader sliceReader_;  // reads the RBSP of nal_, which stays until the slice is decoded
  // Data partitioning: partitions B and C of the slice (their units and readers) and the unit
  // read behind the last partition.
  NalUnit partitionNal_[2];
  BitReader partitionReaders_[2];
  SlicePartitions partitions_;
  NalUnit nextNal_;
  int partitionSliceId_ = 0;  // slice_id of partition A
  SliceReferences references_;
  bool lastSliceWeighted_ = false;  // weighted prediction applied to the last decoded slice
  bool decodesSamples_ = true;      // false for a non-reference picture passed over
  InputEnd atEnd_ = InputEnd::kFlush;
  bool endClean_ = true;
  bool reconstructs_ = true;  // false for a picture decoded for its records only
  bool headersOnly_ = false;  // the picture has neither samples nor motion
  int concealedPictures_ = 0;
  int lastUnknownDecoded_ = 0;

  PlanePool planePool_;  // the planes of the pictures decoded and of their stages
  std::shared_ptr<DecodedPicture> current_;
  SliceDecoder sliceDecoder_;         // of the picture, or of its plane 0
  ColourPlaneDecoding colourPlanes_;  // planes 1 and 2 of separately coded colour planes
  Concealment concealment_;           // fills the lost macroblocks of each finished picture
};

}  // namespace kelo
