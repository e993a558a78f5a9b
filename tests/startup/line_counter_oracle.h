// line_counter_oracle.h: the display-line counter as it was first written, a byte at a time:
// the oracle that the counter which runs (DisplayLineCounter) is compared with.
#pragma once

#include <cstddef>
#include <string_view>

#include "startup/viewed_file.h"

namespace kelx::startup {

class ByteByByteCounter {
  public:
    void feed(std::string_view bytes) {
        for (const char c : bytes) {
            if (c == '\n') {
                lines_ +=
                    in_line_ == 0 ? 1 : (in_line_ + kDisplayLineWidth - 1) / kDisplayLineWidth;
                in_line_ = 0;
            } else if (c != '\r') {
                ++in_line_;
            }
        }
    }
    std::size_t lines() const { return lines_; }

  private:
    std::size_t lines_ = 0;
    std::size_t in_line_ = 0;
};

}  // namespace kelx::startup
