// input.h: the terminal's input bytes as the driver's events: keys (the description's key
// strings and xterm's CSI/SS3 forms with modifiers), SGR mouse reports, focus reports (as a
// WindowStateEvent whose `active` alone is meant), Alt as an ESC prefix or as 8-bit meta, and
// the terminal's replies to the margin query. Pure: no terminal is needed to run it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "display/driver.h"

namespace kelx::display {

// A terminfo key capability and the key it stands for.
struct KeyCapability {
    const char* name;  // kcuu1, khome, kf13...
    KeyEvent key;
};
// The key capabilities the decoder knows, for reading their strings from the description.
std::span<const KeyCapability> key_capabilities();

// Key strings (the description's) in a trie, built once: the key a sequence stands for is
// found in one walk along its bytes, however many strings there are.
class KeyStrings {
  public:
    // Of two equal strings the first is kept; empty strings are none.
    explicit KeyStrings(const std::vector<std::pair<std::string, KeyEvent>>& keys);

    struct Match {
        std::size_t length = 0;  // of the longest string `bytes` starts with; 0 for none
        KeyEvent key;            // its key
        bool longer = false;     // `bytes` is all of it the start of a longer string
    };
    Match find(std::string_view bytes) const;

  private:
    // A node stands for the bytes on the path to it; its children are a list through
    // next_sibling. Index 0 is the root, so 0 also means "none".
    struct Node {
        char byte = 0;
        bool is_key = false;
        KeyEvent key;
        std::uint32_t first_child = 0;
        std::uint32_t next_sibling = 0;
    };
    std::uint32_t child(std::uint32_t node, char byte) const;
    std::vector<Node> nodes_;
};

// What a batch of input bytes made.
struct DecodedInput {
    std::vector<Event> events;
    bool suspend = false;  // Ctrl+Z: the user asks for the program to be stopped
};

// Bytes come in as read, in pieces of any size: a key's sequence, a mouse report or a UTF-8
// character split across reads is held until the rest arrives. The Escape key and an Alt
// prefix both start with ESC, which is why the caller, once input has been quiet for the
// escape delay with bytes still held (waiting()), calls flush(): a lone ESC is then Escape.
// Bracketed paste, sequences no key sends and bytes that form no character are dropped.
class TerminalInputDecoder {
  public:
    // `keys`: the description's key strings (TerminalDescription::keys), tried before xterm's
    // own forms. `utf8`: the locale is UTF-8, so bytes from 0x80 on form UTF-8 characters;
    // otherwise each is a character of its own.
    TerminalInputDecoder(int cell_width, int cell_height,
                         std::vector<std::pair<std::string, KeyEvent>> keys, bool utf8);

    void feed(std::string_view bytes, DecodedInput& out);
    bool waiting() const { return !held_.empty() || in_paste_ || in_overlong_; }
    void flush(DecodedInput& out);

    // The terminal's answer to the margin query (DECRQM for mode 69 then DA1): true when it
    // has confirmed left/right margins, false when it has answered without confirming them,
    // nullopt while it has not answered.
    std::optional<bool> margins() const { return margins_; }

  private:
    // Each decode_ function reads one item at the start of `rest` and says how many bytes it
    // took (`used`), or that the item is not complete yet. With `final` (the escape delay is
    // over, nothing more is coming) an incomplete item is settled instead: dropped, or read
    // as the keys it starts with.
    enum class Step : std::uint8_t { Done, Incomplete };
    Step decode_at(std::string_view rest, bool final, std::size_t& used, DecodedInput& out);
    Step decode_escape(std::string_view rest, bool final, std::size_t& used, DecodedInput& out);
    // A key's sequence at `rest` (ESC and more): the description's strings, CSI and SS3;
    // `matched` false when `rest` is none of these.
    Step decode_sequence(std::string_view rest, bool final, std::size_t& used, bool alt,
                         bool& matched, DecodedInput& out);
    Step decode_csi_or_ss3(std::string_view rest, bool final, std::size_t& used, bool alt,
                           DecodedInput& out);
    Step decode_x10_mouse(std::string_view rest, bool final, std::size_t& used, DecodedInput& out);
    // A complete CSI or SS3 sequence, read by the handler of its form (kSequenceForms).
    struct Sequence;
    void ss3_key(const Sequence& sequence, bool alt, DecodedInput& out);
    void ss3_keypad(const Sequence& sequence, bool alt, DecodedInput& out);
    void csi_key(const Sequence& sequence, bool alt, DecodedInput& out);
    void csi_tilde(const Sequence& sequence, bool alt, DecodedInput& out);
    void sgr_mouse(const Sequence& sequence, bool alt, DecodedInput& out);
    void focus_report(const Sequence& sequence, bool alt, DecodedInput& out);
    void mode_reply(const Sequence& sequence, bool alt, DecodedInput& out);
    void device_attributes(const Sequence& sequence, bool alt, DecodedInput& out);
    Step decode_character(std::string_view rest, bool final, std::size_t& used, bool alt,
                          DecodedInput& out);
    void skip_paste(std::string_view& bytes);
    void skip_overlong(std::string_view& bytes);
    void mouse_report(int code, int column, int row, bool release, DecodedInput& out);

    int cell_width_;
    int cell_height_;
    KeyStrings keys_;
    bool utf8_;
    std::string held_;          // the start of something not yet complete
    bool in_paste_ = false;     // between bracketed paste's start and end marks
    bool in_overlong_ = false;  // in a sequence too long to be one, until its end
    std::string paste_tail_;    // the last bytes of a paste, where its end mark may begin
    int x10_button_ = 0;        // the button an X10 release (which names none) lets go
    std::optional<bool> margins_;
};

// The key a character stands for, with `alt` for an ESC prefix or 8-bit meta. Ctrl+C (byte 3)
// is a request to close, not a key: the terminal is in raw mode, so it never becomes a signal.
std::optional<Event> decode_char(char32_t c, bool alt);

}  // namespace kelx::display
