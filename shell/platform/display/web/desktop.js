// desktop.js: the page as the desktop of the program's one window.
//
// The window is the canvas, and it lies on the page as on a screen. It opens maximized,
// filling the page. Restored, it is a rectangle within the page that the program's frame moves
// and sizes (the program asks, by a press on its caption or its sizing border, or by the
// system menu's Move and Size); it never leaves the page. Minimized, the canvas goes and the
// program's icon stands at the page's bottom left, with the window's title under it; a click
// on the icon gives the window back as it was. Geometry is in device pixels, as the canvas is.
'use strict';

const KelxDesktop = (function () {
  const NORMAL = 0, MAXIMIZED = 1, MINIMIZED = 2;
  const MOVE = -1;
  // The sizing border's parts as the program numbers them: left, right, top, bottom, then the
  // corners top left, top right, bottom left, bottom right.
  const LEFT = [0, 4, 6], RIGHT = [1, 5, 7], TOP = [2, 4, 5], BOTTOM = [3, 6, 7];
  const CURSORS = ['default', 'ns-resize', 'ew-resize', 'nwse-resize', 'nesw-resize', 'move'];

  function clamp(value, low, high) {
    return Math.max(low, Math.min(high, value));
  }

  // The window `start` with the sides of `edge` moved by (dx, dy), inside `page` and no smaller
  // than `min` (the other sides stay put).
  function sized(start, edge, dx, dy, min, page) {
    const r = Object.assign({}, start);
    if (LEFT.includes(edge)) r.left = clamp(start.left + dx, 0, start.right - min.width);
    if (RIGHT.includes(edge)) r.right = clamp(start.right + dx, start.left + min.width, page.width);
    if (TOP.includes(edge)) r.top = clamp(start.top + dy, 0, start.bottom - min.height);
    if (BOTTOM.includes(edge))
      r.bottom = clamp(start.bottom + dy, start.top + min.height, page.height);
    return r;
  }

  // `r` moved by (dx, dy), kept inside `page`.
  function moved(r, dx, dy, page) {
    const width = r.right - r.left, height = r.bottom - r.top;
    const left = clamp(r.left + dx, 0, Math.max(0, page.width - width));
    const top = clamp(r.top + dy, 0, Math.max(0, page.height - height));
    return { left: left, top: top, right: left + width, bottom: top + height };
  }

  class Desktop {
    // `canvas` is the window; `hooks.resized()` is called when the window's size changed (the
    // page then fits the canvas and tells the program), `hooks.state(state)` when its state did.
    constructor(canvas, hooks) {
      this.canvas = canvas;
      this.hooks = hooks;
      this.icon = document.createElement('button');
      this.icon.id = 'window-icon';
      this.icon.style.cssText =
        'position: fixed; left: 8px; bottom: 8px; flex-direction: column; ' +
        'align-items: center; gap: 2px; padding: 2px; background: transparent; border: 0; ' +
        'font: bold 12px "Kelx Sans", sans-serif; color: #000000; cursor: default;';
      this.picture = document.createElement('canvas');
      this.picture.width = this.picture.height = 32;
      this.picture.style.cssText = 'width: 32px; height: 32px; image-rendering: pixelated;';
      this.label = document.createElement('span');
      this.icon.append(this.picture, this.label);
      this.icon.addEventListener('click', () => this.restoreFromIcon());
      document.body.append(this.icon);
      this.min = { width: 1, height: 1 };
      this.reset();
    }

    // A new run: the window opens maximized.
    reset() {
      this.state = MAXIMIZED;
      this.beforeIcon = MAXIMIZED;
      this.rect = null;
      this.normal = null;
      this.press = null;
      this.pointer = null;
      this.drag = null;
      this.showIcon(false);
      this.canvas.style.cursor = CURSORS[0];
    }

    // The icon in the window's place, or the window in the icon's. (Both are laid out by
    // style rules of their own, which an element's `hidden` alone would not take away.)
    showIcon(shown) {
      this.icon.hidden = !shown;
      this.icon.style.display = shown ? 'flex' : 'none';
      this.canvas.hidden = shown;
      this.canvas.style.display = shown ? 'none' : 'block';
    }

    pageSize() {
      const ratio = window.devicePixelRatio || 1;
      return {
        width: Math.max(1, Math.round(window.innerWidth * ratio)),
        height: Math.max(1, Math.round(window.innerHeight * ratio)),
        ratio: ratio,
      };
    }

    // Places the canvas where the window is, for the page's present size: maximized it is the
    // page, restored it stays inside it. The window's size in device pixels, and the ratio.
    fit() {
      const page = this.pageSize();
      if (this.state === MAXIMIZED || !this.rect) {
        this.rect = { left: 0, top: 0, right: page.width, bottom: page.height };
      } else if (this.state === NORMAL) {
        const width = Math.min(this.rect.right - this.rect.left, page.width);
        const height = Math.min(this.rect.bottom - this.rect.top, page.height);
        this.rect = moved({ left: this.rect.left, top: this.rect.top,
                            right: this.rect.left + width, bottom: this.rect.top + height },
                          0, 0, page);
      }
      const r = this.rect, s = this.canvas.style, css = (v) => v / page.ratio + 'px';
      s.left = css(r.left);
      s.top = css(r.top);
      s.width = css(r.right - r.left);
      s.height = css(r.bottom - r.top);
      return { width: r.right - r.left, height: r.bottom - r.top, ratio: page.ratio };
    }

    get minimized() {
      return this.state === MINIMIZED;
    }

    // --- the program's requests ---

    // The smallest size the window's frame holds in.
    setMinimum(width, height) {
      this.min = { width: Math.max(1, width), height: Math.max(1, height) };
    }

    setState(state) {
      if (state === this.state) return;
      if (state === MINIMIZED) {
        this.beforeIcon = this.state;
        this.state = MINIMIZED;
        this.drag = null;
        this.showIcon(true);
        this.icon.focus();
        this.hooks.state(MINIMIZED);
        return;
      }
      if (this.state === MINIMIZED) {
        // From the icon the window comes back as it was before it, as Restore asks; Maximize
        // maximizes it.
        this.show(state === MAXIMIZED ? MAXIMIZED : this.beforeIcon);
        return;
      }
      this.show(state);
    }

    // Shows the window in `state` (normal or maximized) and tells the program.
    show(state) {
      const was = this.state;
      // Maximizing keeps the restored place, which Restore gives back (the first time, a
      // place of the page's choosing); from the icon the window comes back where it was.
      if (was === NORMAL && state === MAXIMIZED) this.normal = this.rect;
      if (was === MAXIMIZED && state === NORMAL) this.rect = this.normal || this.defaultRect();
      this.state = state;
      this.showIcon(false);
      this.hooks.state(state);
      this.hooks.resized();
      if (was === MINIMIZED) this.canvas.focus();
    }

    // Where a window that was never restored goes: three quarters of the page, in its middle.
    defaultRect() {
      const page = this.pageSize();
      const width = Math.max(this.min.width, Math.round(page.width * 3 / 4));
      const height = Math.max(this.min.height, Math.round(page.height * 3 / 4));
      return moved({ left: 0, top: 0, right: width, bottom: height },
                   Math.round((page.width - width) / 2), Math.round((page.height - height) / 2),
                   page);
    }

    restoreFromIcon() {
      if (this.state === MINIMIZED) this.show(this.beforeIcon);
    }

    // The left button went down on the caption (edge MOVE) or on the sizing border, and the
    // program asks the page to move or size the window with the pointer. A press already let
    // go is a click, and a maximized window stays where it is.
    beginDrag(edge) {
      if (!this.press || this.state !== NORMAL) return;
      this.drag = { edge: edge, x: this.press.x, y: this.press.y, start: this.rect, moved: false };
      // The program asks for a move only once the pointer has gone some way from the press:
      // the window follows it at once. A size is asked at the press, and waits for the pointer.
      if (edge === MOVE && this.pointer) this.pointerMove(this.pointer);
    }

    moveBy(dx, dy) {
      if (this.state !== NORMAL) return;
      this.rect = moved(this.rect, dx, dy, this.pageSize());
      this.fit();
    }

    sizeBy(edge, dx, dy) {
      if (this.state !== NORMAL) return;
      this.rect = sized(this.rect, edge, dx, dy, this.min, this.pageSize());
      this.hooks.resized();
    }

    cursor(shape) {
      this.canvas.style.cursor = CURSORS[shape] || CURSORS[0];
    }

    setIcon(width, height, pixels) {
      const c = this.picture.getContext('2d');
      const image = c.createImageData(width, height);
      for (let i = 0; i < width * height; i++) {
        const v = pixels[i];
        image.data.set(v < 0 ? [0, 0, 0, 0] : [(v >> 16) & 255, (v >> 8) & 255, v & 255, 255],
                       i * 4);
      }
      this.picture.width = width;
      this.picture.height = height;
      c.putImageData(image, 0, 0);
    }

    setTitle(text) {
      this.label.textContent = text;
    }

    // --- the pointer, as the page sees it on the canvas ---

    pointerDown(e) {
      this.pointer = { clientX: e.clientX, clientY: e.clientY };
      if (e.button === 0) this.press = { x: e.clientX, y: e.clientY };
    }

    // True when the motion belongs to a drag of the window, and so not to the program.
    pointerMove(e) {
      this.pointer = { clientX: e.clientX, clientY: e.clientY };
      if (!this.drag) return false;
      const page = this.pageSize();
      const dx = Math.round((e.clientX - this.drag.x) * page.ratio);
      const dy = Math.round((e.clientY - this.drag.y) * page.ratio);
      this.drag.moved = this.drag.moved || dx !== 0 || dy !== 0;
      if (this.drag.edge === MOVE) {
        this.rect = moved(this.drag.start, dx, dy, page);
        this.fit();
      } else {
        this.rect = sized(this.drag.start, this.drag.edge, dx, dy, this.min, page);
        this.hooks.resized();
      }
      return true;
    }

    // True when the release ends a drag that moved the window, and so is not the program's
    // (one that never moved was a click, which the program gets whole).
    pointerUp(e) {
      if (e.button !== 0) return false;
      this.press = null;
      const drag = this.drag;
      this.drag = null;
      return !!drag && drag.moved;
    }
  }

  Desktop.NORMAL = NORMAL;
  Desktop.MAXIMIZED = MAXIMIZED;
  Desktop.MINIMIZED = MINIMIZED;
  return Desktop;
})();
