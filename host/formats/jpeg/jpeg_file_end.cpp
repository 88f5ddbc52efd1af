/*
 * Finds where a JPEG ends while its bytes arrive in pieces, without decoding them. A state machine
 * seeks each 0xFF, reads the code behind it and skips a segment's body by its length, so an EOI
 * inside a segment, such as an embedded thumbnail's, does not count. The state lives across calls
 * to Take, so a marker or a length may be split between two pieces.
 */
#include "formats/jpeg/jpeg_file_end.h"

#include <cstring>
#include <limits>

namespace {

class JpegEnd final : public FileEnd {
public:
    // Gives count until the end is met, then only the bytes up to and including EOI's code; later
    // calls take 0.
    size_t Take(const uint8_t *bytes, size_t count) override {
        size_t taken = 0;
        while (taken < count && !ended_) {
            switch (state_) {
            case State::Skipping: {
                taken += Skipped(&skip_, count - taken);
                if (skip_ == 0)
                    state_ = State::Seeking;
                break;
            }
            case State::Seeking: {
                // scan data and stray bytes alike pass up to the next 0xFF
                const void *mark = std::memchr(bytes + taken, 0xFF, count - taken);
                taken = mark ? static_cast<size_t>(static_cast<const uint8_t *>(mark) - bytes) + 1
                             : count;
                if (mark)
                    state_ = State::Code;
                break;
            }
            case State::Code:
                Code(bytes[taken++]);
                break;
            case State::Length:
                length_ = bytes[taken++];
                state_ = State::LengthLow;
                break;
            case State::LengthLow: {
                const unsigned length = length_ << 8 | bytes[taken++];
                // The length counts its own two bytes: 00 10 leaves 14 to skip, 00 02 none. Below
                // 2 it is impossible, and the rest of the input is swallowed with no end found.
                skip_ = length < 2 ? std::numeric_limits<uint64_t>::max() : length - 2;
                state_ = skip_ ? State::Skipping : State::Seeking;
                break;
            }
            }
        }
        return taken;
    }

private:
    enum class State { Seeking, Code, Length, LengthLow, Skipping };

    void Code(uint8_t code) {
        const bool restart = code >= 0xD0 && code <= 0xD7;
        // The state stays Code, so FF FF D9 still ends the file.
        if (code == 0xFF) // fill before a marker
            return;
        if (code == 0xD9) {
            ended_ = true;
            return;
        }
        // 0xFF 0 is a 0xFF of scan data; SOI, TEM and restarts stand alone
        if (code == 0x00 || code == 0xD8 || code == 0x01 || restart) {
            state_ = State::Seeking;
            return;
        }
        state_ = State::Length;
    }

    State state_ = State::Seeking;
    unsigned length_ = 0;
    uint64_t skip_ = 0;
};

} // namespace

std::unique_ptr<FileEnd> JpegFileEnd() { return std::make_unique<JpegEnd>(); }
