// x11_window_manager_test.cpp: the X11 display's own sizing of its window, and the window
// manager's names for the sizing border's parts.
#include <gtest/gtest.h>

#include "display/x11/window_manager.h"

namespace kelx::display {
namespace {

TEST(X11WindowSizing, EachEdgeMovesItsOwnSidesAndStopsAtTheSmallestSize) {
    const Rect start{100, 50, 500, 350};
    const Size min{120, 80};
    struct Case {
        Edge edge;
        int dx, dy;
        Rect expected;
    };
    const Case cases[] = {
        // A side moves along its own axis only.
        {Edge::Left, -30, 99, {70, 50, 500, 350}},
        {Edge::Right, 40, -99, {100, 50, 540, 350}},
        {Edge::Top, 99, -20, {100, 30, 500, 350}},
        {Edge::Bottom, -99, 25, {100, 50, 500, 375}},
        // A corner moves both of its sides.
        {Edge::TopLeft, 10, 20, {110, 70, 500, 350}},
        {Edge::TopRight, 10, 20, {100, 70, 510, 350}},
        {Edge::BottomLeft, -10, -20, {90, 50, 500, 330}},
        {Edge::BottomRight, -10, -20, {100, 50, 490, 330}},
        // Past the smallest size, from either side, the moving side stops; the other stays.
        {Edge::Left, 1000, 0, {380, 50, 500, 350}},
        {Edge::Right, -1000, 0, {100, 50, 220, 350}},
        {Edge::TopLeft, 1000, 1000, {380, 270, 500, 350}},
        {Edge::BottomRight, -1000, -1000, {100, 50, 220, 130}},
        // Never wider than a pixel display's side.
        {Edge::Right, 100000, 0, {100, 50, 100 + kMaxPixelSide, 350}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "edge " << static_cast<int>(c.edge) << " by " << c.dx << "," << c.dy);
        EXPECT_EQ(sized_rect(start, c.edge, c.dx, c.dy, min), c.expected);
    }
}

TEST(X11WindowSizing, MoveResizeDirectionsAreTheManagersNumbers) {
    // Clockwise from the top left corner, as _NET_WM_MOVERESIZE numbers them; 8 is a move.
    const Edge clockwise[] = {Edge::TopLeft,     Edge::Top,    Edge::TopRight,   Edge::Right,
                              Edge::BottomRight, Edge::Bottom, Edge::BottomLeft, Edge::Left};
    for (long i = 0; i < 8; ++i)
        EXPECT_EQ(moveresize_direction(clockwise[i]), i);
    EXPECT_EQ(kMoveResizeMove, 8);
}

}  // namespace
}  // namespace kelx::display
