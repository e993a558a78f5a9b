// library.js: the program's calls into the page. Each run of the program is a module instance
// of its own, and Module.kelx is the page's session for it (page.js): the canvas it draws on,
// its queue of input and the files it may open.

mergeInto(LibraryManager.library, {
  kelx_web_open: function (out) {
    var facts = Module.kelx.open();
    // How much memory the program holds, however it has grown since.
    Module.kelx.memoryBytes = function () { return HEAP8.buffer.byteLength; };
    for (var i = 0; i < facts.length; i++) HEAP32[(out >> 2) + i] = facts[i];
  },

  kelx_web_fill: function (x, y, width, height, rgb) {
    Module.kelx.fill(x, y, width, height, rgb);
  },

  kelx_web_text: function (x, y, fixed, advance, ascent, fg, bg, underline, glyphs, count,
                           left, top, right, bottom) {
    var codes = HEAPU32.subarray(glyphs >> 2, (glyphs >> 2) + count);
    Module.kelx.text(x, y, fixed, advance, ascent, fg, bg, underline, codes,
                     left, top, right, bottom);
  },

  kelx_web_text_width: function (fixed, glyphs, count) {
    return Module.kelx.textWidth(fixed, HEAPU32.subarray(glyphs >> 2, (glyphs >> 2) + count));
  },

  kelx_web_copy: function (sx, sy, width, height, dx, dy) {
    Module.kelx.copy(sx, sy, width, height, dx, dy);
  },

  kelx_web_present: function (left, top, right, bottom) {
    Module.kelx.present(left, top, right, bottom);
  },

  kelx_web_describe: function (layer, json) {
    Module.kelx.describe(UTF8ToString(layer), JSON.parse(UTF8ToString(json)));
  },

  kelx_web_position: function (position) {
    Module.kelx.position(position);
  },

  kelx_web_title: function (utf8) {
    Module.kelx.title(UTF8ToString(utf8));
  },

  // Returns at once when an event is queued; else sleeps (the page runs) until one comes or
  // the time runs out. A zero timeout still gives the page a turn, so a program that polls
  // never holds the page. The shortcut is only for a call in the normal state: the same call
  // is made again when the program resumes, and must then reach handleSleep, which ends the
  // resumption (the queue is not empty by then).
  kelx_web_wait: function (timeout) {
    if (Asyncify.state === Asyncify.State.Normal && Module.kelx.pending()) return 1;
    return Asyncify.handleSleep(function (wakeUp) {
      Module.kelx.wait(timeout, wakeUp);
    });
  },

  kelx_web_take: function (out) {
    var event = Module.kelx.take();
    if (!event) return 0;
    for (var i = 0; i < 9; i++) HEAP32[(out >> 2) + i] = event[i] | 0;
    return 1;
  },

  // The window on the page: the page is its desktop (desktop.js).
  kelx_web_window_frame: function (minWidth, minHeight, caption, border) {
    Module.kelx.windowFrame(minWidth, minHeight, caption, border);
  },

  kelx_web_set_state: function (state) {
    Module.kelx.setWindowState(state);
  },

  kelx_web_begin_drag: function (edge, x, y) {
    Module.kelx.beginDrag(edge, x, y);
  },

  kelx_web_move_by: function (dx, dy) {
    Module.kelx.moveBy(dx, dy);
  },

  kelx_web_size_by: function (edge, dx, dy) {
    Module.kelx.sizeBy(edge, dx, dy);
  },

  kelx_web_cursor: function (cursor) {
    Module.kelx.cursor(cursor);
  },

  kelx_web_icon: function (width, height, pixels) {
    Module.kelx.icon(width, height, HEAP32.slice(pixels >> 2, (pixels >> 2) + width * height));
  },

  kelx_web_close_pending: function () {
    return Module.kelx.closePending() ? 1 : 0;
  },

  kelx_web_closed: function (status) {
    Module.kelx.closed(status);
  },

  kelx_blob_open: function (name) {
    return Module.kelx.openFile(UTF8ToString(name));
  },

  kelx_blob_size: function (id) {
    return Module.kelx.fileSize(id);
  },

  // Otherwise the slice is read by the browser while the page runs; the bytes are copied into
  // the program's memory (looked up afresh: it may have grown meanwhile) when they are there.
  kelx_blob_read: function (id, offset, out, length) {
    // Bytes the page holds already are copied at once (in the normal state only: a call
    // made again as the program resumes must reach handleSleep, see kelx_web_wait).
    if (Asyncify.state === Asyncify.State.Normal) {
      var held = Module.kelx.heldSlice(id, offset, length);
      if (held) {
        HEAPU8.set(held, out);
        return held.length;
      }
    }
    return Asyncify.handleSleep(function (wakeUp) {
      Module.kelx.readFile(id, offset, length).then(function (bytes) {
        if (!bytes) {
          wakeUp(-1);
          return;
        }
        HEAPU8.set(bytes, out);
        wakeUp(bytes.length);
      });
    });
  },

  kelx_blob_close: function (id) {
    Module.kelx.closeFile(id);
  },
});
