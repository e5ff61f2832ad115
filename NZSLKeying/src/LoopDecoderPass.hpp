#pragma once
// One pass of a loop decoder's thread through its item, from one frame on: a keyed loop keyed
// through its compositor (or read back from its stored render once that is stored), a plain
// clip or a stored render read from its file. The pass keeps the frames the window wants and
// ends when it falls out of date (a seek, another item) or reaches the loop's end.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "LoopDecoderState.hpp"
#include "korvala/keying/VideoDecoder.hpp"

namespace korvala::keying::detail {

class LoopDecoderPass {
  public:
    /// The decoder of the pass before, when the next pass reads the same file: a back step then
    /// seeks it rather than opening the file and starting its decoders again.
    struct Spare {
        std::unique_ptr<VideoDecoder> decoder;
        std::filesystem::path file;
        std::uint64_t generation = 0;
    };

    /// Takes the pass's start from the state; the state's lock is held.
    LoopDecoderPass(LoopDecoderState& state, Spare& spare, PassStart start);

    /// Decodes, the state's lock given up.
    void decode();
    /// Hands the state what the pass found (a failure, the loop's length, its last frames);
    /// the state's lock is held.
    void conclude(std::unique_lock<std::mutex>& lock);

  private:
    using Frame = LoopDecoder::Frame;
    enum class Room { stop, passedBy, keep };

    bool current() const;
    void tell() const;
    /// Takes frame `index` of the pass; returns false to end the pass.
    template <class Make>
    bool offer(std::int64_t index, double time, Make&& makePicture);
    template <class Make>
    bool offerToEnd(std::int64_t index, double time, Make&& makePicture);
    template <class Make>
    bool offerBeforeStart(std::int64_t index, double time, Make&& makePicture);
    /// Waits, when `index` lies beyond the frames kept ahead, for the player to come near it.
    Room waitForRoom(std::int64_t index);

    void decodeKeyed();
    /// Keys frame `index` alone from its kept source frame.
    void keyAlone(std::int64_t index);
    void endRecording(bool whole);
    std::optional<std::filesystem::path> storedRender();
    /// The frames from `from` on out of the stored render; false when the pass ended early, or
    /// the render could not be read (the loop is then keyed again).
    bool decodeRender(const std::filesystem::path& file, int framesPerSecond, std::int64_t first,
                      std::int64_t from);
    void decodeFile();

    LoopDecoderState& s_;
    Spare& spare_;
    const std::uint64_t generation_;
    const LoopItem item_;
    const std::int64_t start_;
    const PassKind kind_;
    const std::uint64_t serial_;
    std::deque<std::pair<std::int64_t, Frame>> tail_;  // for a pass to the end
    /// Frames of a pass before its start that are still kept behind it, if the pass decodes
    /// them anyway; none below this index are kept.
    std::int64_t keepFrom_;
    /// Only a pass from the loop's first frame can record it whole; any other pass while the
    /// recording is open means the first one did not get through.
    LoopRecording* recording_ = nullptr;
    std::optional<std::string> failure_;
    std::int64_t produced_ = 0;  // frames of the loop seen by this pass, from its start
    bool finished_ = false;
};

}  // namespace korvala::keying::detail
