// icon_sizes.h: the program's icon at the sizes a desktop's icon theme asks for, made without
// smoothing, so that every size stays as crisp as the icon's own pixels.
#pragma once

#include <optional>

#include "display/driver.h"

namespace kelx::icon {

// The sizes the desktop icon is installed at (square, in pixels).
inline constexpr int kThemeSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// The icon at size x size pixels. Sizes of 32 and more show the 32 x 32 picture `large`
// enlarged by the largest whole factor that fits; smaller ones show `small` (the icon's own
// 16 x 16 picture, where it has one) or else `large` halved, every second pixel. The picture
// is centred, and the margin left around it is transparent.
display::Image icon_at_size(const display::Image& large, const std::optional<display::Image>& small,
                            int size);

}  // namespace kelx::icon
