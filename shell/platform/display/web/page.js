// page.js: the page around the program. It loads the fonts, takes the file (chosen, dropped or
// named in the address as ?file=NAME, with an optional &line=N for the top line), and starts
// one run of the program for it: a fresh module instance with a session of its own, which owns
// the backing canvas the run draws on, its queue of input and its files. The page's canvas shows
// the current session's picture; input goes to it.
'use strict';

(function () {
  const MONO = 'Kelx Mono';
  const SANS = 'Kelx Sans';
  const FILE_NAME = 'FILE.TXT';  // what the program opens: the one file the page gives it
  const FIRST_SCREEN = 'kelx-first-screen';  // the performance mark of the first screen
  const SLICE_MOST = 4 << 20;  // the largest slice of a file read at once

  // Virtual-key codes of the keys the page passes on, by KeyboardEvent.key.
  const NAMED_KEYS = {
    Backspace: 0x08, Tab: 0x09, Enter: 0x0d, Escape: 0x1b, ' ': 0x20, PageUp: 0x21,
    PageDown: 0x22, End: 0x23, Home: 0x24, ArrowLeft: 0x25, ArrowUp: 0x26, ArrowRight: 0x27,
    ArrowDown: 0x28, Insert: 0x2d, Delete: 0x2e,
  };
  const VK_SPACE = 0x20, VK_F1 = 0x70, VK_F4 = 0x73, VK_F10 = 0x79, VK_H = 0x48;
  // The keys the viewer and its menus answer; the page keeps the browser from acting on them.
  // Every other key reaches the program too but also does what the browser does with it.
  const OWN_KEYS = new Set([0x08, 0x09, 0x0d, 0x1b, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26,
                            0x27, 0x28, VK_F10]);
  const SHIFT = 1, CTRL = 2, ALT = 4;
  const KEY = 0, MOUSE = 1, RESIZE = 2, DAMAGE = 3, CLOSE = 4, STATE = 5;
  const PRESS = 0, RELEASE = 1, MOVE = 2, WHEEL_UP = 3, WHEEL_DOWN = 4;

  // The program's code is fetched and compiled as soon as the page starts, beside the fonts
  // and the file; each run of the program is a new instance of it.
  const program = WebAssembly.compileStreaming(fetch('kelx.wasm')).catch(
    // A server that does not call it application/wasm: compiled from its bytes.
    () => fetch('kelx.wasm').then((response) => response.arrayBuffer())
      .then((bytes) => WebAssembly.compile(bytes)));

  const screen = document.getElementById('screen');
  const shown = screen.getContext('2d', { alpha: false });
  const prompt = document.getElementById('prompt');
  const problem = document.getElementById('problem');
  const closedNotice = document.getElementById('closed');
  const rowsRegion = document.getElementById('rows');
  const partsLayer = document.getElementById('parts');

  function css(rgb) {
    return '#' + (rgb & 0xffffff).toString(16).padStart(6, '0');
  }

  // The font files' own vertical metrics, in font units (read once the fonts have loaded).
  const fontUnits = { mono: null, sans: null };

  // A TrueType file's em, ascender, descender, line gap and widest advance, from its head and
  // hhea tables.
  function unitsOf(buffer) {
    const data = new DataView(buffer);
    const tables = {};
    for (let i = 0, count = data.getUint16(4); i < count; i++) {
      const record = 12 + 16 * i;
      const tag = String.fromCharCode(data.getUint8(record), data.getUint8(record + 1),
                                      data.getUint8(record + 2), data.getUint8(record + 3));
      tables[tag] = data.getUint32(record + 8);
    }
    if (tables.head === undefined || tables.hhea === undefined)
      throw new Error('a font without head and hhea tables');
    return {
      em: data.getUint16(tables.head + 18),
      ascender: data.getInt16(tables.hhea + 4),
      descender: data.getInt16(tables.hhea + 6),
      lineGap: data.getInt16(tables.hhea + 8),
      maxAdvance: data.getUint16(tables.hhea + 10),
    };
  }

  // A font's metrics at `px` pixels, as FreeType sizes a scalable font and an X display
  // reports it: the ascent and descent each rounded up to whole pixels, the line's height
  // (ascent, descent and gap) and the widest advance rounded. The canvas's own font box rounds
  // the ascent to the nearest pixel, which at some sizes is a pixel short of the glyphs'.
  function metricsOf(units, px) {
    const scale = px / units.em;
    const ascent = Math.ceil(units.ascender * scale);
    const descent = Math.ceil(-units.descender * scale);
    const line = Math.round((units.ascender - units.descender + units.lineGap) * scale);
    return {
      ascent: ascent,
      descent: descent,
      external: Math.max(0, line - ascent - descent),
      maxAdvance: Math.round(units.maxAdvance * scale),
    };
  }

  // When a mouse event happened, in whole milliseconds (the program pairs a double-click by it).
  function timeOf(e) {
    return Math.floor(e.timeStamp) >>> 0;
  }

  function modsOf(e) {
    return (e.shiftKey ? SHIFT : 0) | (e.ctrlKey ? CTRL : 0) | (e.altKey ? ALT : 0);
  }

  // What the fixed font's glyphs on the picture say: each cell drawn, by its pixel rows and
  // place, with its character. Whatever paints over a cell (a fill, other text, a copy) takes
  // it away, and a copy takes the cells it moves along, so the text follows the picture as it
  // scrolls. The program's rows of text are the only fixed-font text a window shows (menus,
  // captions and dialogs use the system font), so these are the visible rows.
  class ShownText {
    constructor() {
      // top pixel row -> { cells: Map(left pixel -> [width, height, character]), and the box
      // they lie in (no smaller), so that the many fills beside the text (bars, bevels)
      // pass its rows by }
      this.rows = new Map();
    }

    erase(left, top, right, bottom) {
      for (const [y, row] of this.rows) {
        if (y >= bottom || y + row.height <= top || row.left >= right || row.right <= left)
          continue;
        for (const [x, cell] of row.cells) {
          if (x < right && x + cell[0] > left && y + cell[1] > top) row.cells.delete(x);
        }
        if (row.cells.size === 0) this.rows.delete(y);
      }
    }

    put(x, y, width, height, character) {
      let row = this.rows.get(y);
      if (!row) this.rows.set(y, row = { cells: new Map(), left: x, right: x, height: 0 });
      row.cells.set(x, [width, height, character]);
      row.left = Math.min(row.left, x);
      row.right = Math.max(row.right, x + width);
      row.height = Math.max(row.height, height);
    }

    // The cells that start inside the source move with its pixels (one cut by the client
    // area's edge, as the last column often is, too); the target loses what it held.
    copy(sx, sy, width, height, dx, dy) {
      const moved = [];
      for (const [y, row] of this.rows) {
        if (y < sy || y >= sy + height) continue;
        for (const [x, cell] of row.cells) {
          if (x >= sx && x < sx + width && y >= sy && y < sy + height)
            moved.push([x + dx - sx, y + dy - sy, cell]);
        }
      }
      this.erase(dx, dy, dx + width, dy + height);
      for (const [x, y, cell] of moved) this.put(x, y, cell[0], cell[1], cell[2]);
    }

    // The rows top to bottom, each its characters left to right with a blank for each cell
    // between them, trailing blanks dropped; an empty row between two rows of text, for each
    // row's height of nothing. Only the cells that start inside `area` ([left, top, right,
    // bottom]), when given: the main window's client area.
    lines(area) {
      const inside = (x, y) =>
        !area || (x >= area[0] && x < area[2] && y >= area[1] && y < area[3]);
      const tops = [...this.rows.keys()].filter((y) => inside(area ? area[0] : 0, y))
        .sort((a, b) => a - b);
      if (tops.length === 0) return { lines: [], left: 0, top: 0 };
      const left = area ? area[0] : Math.min(...tops.map((y) => this.rows.get(y).left));
      const lines = [];
      let last = null, height = 0;
      for (const y of tops) {
        const cells = [...this.rows.get(y).cells].filter(([x]) => inside(x, y))
          .sort((a, b) => a[0] - b[0]);
        if (cells.length === 0) continue;
        if (last !== null) {
          for (let gap = y - last - height; gap >= height; gap -= height) lines.push('');
        }
        last = y;
        height = cells[0][1][1];
        let line = '', at = left;
        const advance = Math.max(...cells.map((c) => c[1][0]));
        for (const [x, [width, , character]] of cells) {
          if (x > at) line += ' '.repeat(Math.round((x - at) / advance));
          line += character;
          at = x + width;
        }
        lines.push(line.trimEnd());
      }
      return { lines: lines, left: left, top: tops[0] };
    }
  }

  class Session {
    constructor(file) {
      this.files = new Map();
      if (file) this.files.set(FILE_NAME, file);
      this.openFiles = new Map();
      this.slices = new Map();  // file id -> the last slice read: { start, bytes }
      this.nextFile = 1;
      this.queue = [];
      this.wakeUp = null;
      this.timer = 0;
      this.reading = 0;
      this.ended = false;
      this.presents = 0;
      this.backing = document.createElement('canvas');
      this.ctx = null;
      this.shownText = new ShownText();
      this.fitting = new Map();  // glyph and size -> whether its ink stays in its cell
    }

    // --- the program's calls (library.js) ---

    open() {
      const size = page.desktop.fit();
      this.pixelSize = Math.min(96, Math.max(6, Math.round(16 * size.ratio)));
      this.backing.width = size.width;
      this.backing.height = size.height;
      this.ctx = this.backing.getContext('2d', { alpha: false });
      this.ctx.imageSmoothingEnabled = false;
      this.ctx.textBaseline = 'alphabetic';
      this.monoFont = this.pixelSize + 'px "' + MONO + '"';
      this.sansFont = 'bold ' + this.pixelSize + 'px "' + SANS + '"';
      const c = this.ctx;
      c.font = this.monoFont;
      const advance = c.measureText('M').width;
      c.font = this.sansFont;
      const letters = c.measureText('abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ');
      this.fontAdvance = Math.max(1e-3, advance);
      this.advance = Math.max(1, Math.round(advance));
      const mono = metricsOf(fontUnits.mono, this.pixelSize);
      const sans = metricsOf(fontUnits.sans, this.pixelSize);
      // The grid the window is laid on, and the system font's line, for tests and screenshots
      // that find the window's parts.
      this.metrics = {
        cellWidth: this.advance,
        cellHeight: mono.ascent + mono.descent + mono.external,
        systemHeight: sans.ascent + sans.descent + sans.external,
        unit: Math.max(1, Math.floor((this.pixelSize + 8) / 16)),
        width: size.width,
        height: size.height,
      };
      return [size.width, size.height, this.pixelSize,
              mono.ascent, mono.descent, mono.external, this.advance,
              sans.ascent, sans.descent, sans.external, sans.maxAdvance,
              Math.round(letters.width)];
    }

    fill(x, y, width, height, rgb) {
      this.ctx.fillStyle = css(rgb);
      this.ctx.fillRect(x, y, width, height);
      this.shownText.erase(x, y, x + width, y + height);
    }

    text(x, y, fixed, advance, ascent, fg, bg, underline, codes, left, top, right, bottom) {
      const c = this.ctx;
      c.fillStyle = css(bg);
      c.fillRect(left, top, right - left, bottom - top);
      this.shownText.erase(left, top, right, bottom);
      c.save();
      c.beginPath();
      c.rect(left, top, right - left, bottom - top);
      c.clip();
      c.fillStyle = css(fg);
      c.font = fixed ? this.monoFont : this.sansFont;
      const baseline = y + ascent;
      let ux = 0, uw = 0;
      if (fixed) {
        // One cell per glyph, whatever the glyph's own advance: columns stay columns, and
        // each glyph sits at the same pixel however the run that holds it began. The font's
        // advance is a fraction of a pixel off the cell's whole one, so each glyph is drawn
        // narrowed or widened to the cell (a full block fills it, a line joins its
        // neighbours) and clipped to it: the ink of shapes that reach past their advance (the
        // blocks, the box drawings, W at some sizes) never lands in a neighbour's cell, so
        // what a cell shows is its own glyph alone and a partial repaint equals a whole one.
        const stretch = advance / this.fontAdvance;
        for (let i = 0; i < codes.length; i++) {
          const cx = x + i * advance;
          const l = Math.max(cx, left), r = Math.min(cx + advance, right);
          if (r <= l) continue;
          const glyph = String.fromCodePoint(codes[i]);
          // As much of the cell as shows: what paints beside a cell the client area cuts
          // (the bar beside the last column) leaves it. Blanks count: a row may begin with
          // them.
          this.shownText.put(cx, y, r - cx, bottom - y, glyph);
          if (codes[i] === 0x20) continue;
          // The run's clip keeps the ink inside the row; a glyph whose ink would reach a
          // neighbour's cell gets a clip of its own (one for every glyph would cost the first
          // screen a few milliseconds).
          const own = !this.fitsCell(codes[i], glyph, stretch, advance);
          if (own) {
            c.save();
            c.beginPath();
            c.rect(l, top, r - l, bottom - top);
            c.clip();
          }
          c.setTransform(stretch, 0, 0, 1, cx, baseline);
          c.fillText(glyph, 0, 0);
          c.setTransform(1, 0, 0, 1, 0, 0);
          if (own) c.restore();
        }
        ux = x + underline * advance;
        uw = advance;
      } else {
        const run = String.fromCodePoint.apply(null, codes);
        c.fillText(run, x, baseline);
        if (underline >= 0) {
          ux = x + this.sansWidth(codes.subarray(0, underline));
          uw = this.sansWidth(codes.subarray(underline, underline + 1));
        }
      }
      if (underline >= 0) {
        c.fillStyle = css(fg);
        c.fillRect(ux, baseline + 1, uw, 1);
      }
      c.restore();
    }

    // Whether the ink of `glyph`, drawn narrowed or widened by `stretch` to a cell `advance`
    // wide, lies between the cell's left and right edges. Worked out once for each glyph and
    // size.
    fitsCell(code, glyph, stretch, advance) {
      const key = code + ':' + advance;
      let fits = this.fitting.get(key);
      if (fits === undefined) {
        const m = this.ctx.measureText(glyph);
        fits = m.actualBoundingBoxLeft <= 0 && m.actualBoundingBoxRight * stretch <= advance;
        this.fitting.set(key, fits);
      }
      return fits;
    }

    sansWidth(codes) {
      if (codes.length === 0) return 0;
      this.ctx.font = this.sansFont;
      return Math.round(this.ctx.measureText(String.fromCodePoint.apply(null, codes)).width);
    }

    textWidth(fixed, codes) {
      return fixed ? codes.length * this.advance : this.sansWidth(codes);
    }

    copy(sx, sy, width, height, dx, dy) {
      this.ctx.drawImage(this.backing, sx, sy, width, height, dx, dy, width, height);
      this.shownText.copy(sx, sy, width, height, dx, dy);
    }

    present(left, top, right, bottom) {
      this.presents++;
      if (page.session !== this) return;
      shown.drawImage(this.backing, left, top, right - left, bottom - top,
                      left, top, right - left, bottom - top);
      page.textChanged();
    }

    title(text) {
      if (page.session !== this) return;
      document.title = text;
      page.desktop.setTitle(text);
    }

    // The window on the page (desktop.js), for the current run only.
    windowFrame(minWidth, minHeight, caption, border) {
      // The frame's sizes, for tests and screenshots that find the window's parts.
      Object.assign(this.metrics, { caption: caption, border: border });
      if (page.session === this) page.desktop.setMinimum(minWidth, minHeight);
    }
    setWindowState(state) {
      if (page.session === this) page.desktop.setState(state);
    }
    beginDrag(edge) {
      if (page.session === this) page.desktop.beginDrag(edge);
    }
    moveBy(dx, dy) {
      if (page.session === this) page.desktop.moveBy(dx, dy);
    }
    sizeBy(edge, dx, dy) {
      if (page.session === this) page.desktop.sizeBy(edge, dx, dy);
    }
    cursor(shape) {
      if (page.session === this) page.desktop.cursor(shape);
    }
    icon(width, height, pixels) {
      if (page.session === this) page.desktop.setIcon(width, height, pixels);
    }

    // The empty window of a page without a file has no line to keep (the address may hold
    // one for the file still to be chosen).
    position(line) {
      if (page.session === this && this.files.size > 0) page.keepLine(line);
    }

    describe(layer, parts) {
      if (page.session === this) page.describe(layer, parts);
    }

    pending() {
      return this.queue.length > 0;
    }

    wait(timeout, wakeUp) {
      this.wakeUp = wakeUp;
      if (this.presents > 0) page.settled(this);
      if (timeout >= 0) this.timer = setTimeout(() => this.wake(0), timeout);
    }

    take() {
      return this.queue.shift();
    }

    closePending() {
      return this.queue.some((event) => event[0] === CLOSE);
    }

    closed(status) {
      this.ended = true;
      this.status = status;
      page.ended(this);
    }

    openFile(name) {
      const blob = this.files.get(name);
      if (!blob) return -1;
      const id = this.nextFile++;
      this.openFiles.set(id, blob);
      return id;
    }

    fileSize(id) {
      const blob = this.openFiles.get(id);
      return blob ? blob.size : -1;
    }

    // The program reads a file in blocks; each read of the browser costs a turn of the page
    // and the program's wait. A read that goes on where the last slice ended (the first
    // paint's scan, reading the file from its start) takes a slice twice the last one, up to
    // SLICE_MOST, and the blocks that follow come from it at once; a read elsewhere (a seek)
    // takes only what the program asks. The slice is the page's memory, not the program's.
    heldSlice(id, offset, length) {
      const held = this.slices.get(id);
      if (!held) return null;
      const from = offset - held.start, end = held.start + held.bytes.length;
      // All of the block, or all there is of it: a slice that reaches the file's end holds
      // its short last block.
      const blob = this.openFiles.get(id);
      const atEnd = blob && end === blob.size && offset <= end;
      if (from < 0 || (offset + length > end && !atEnd)) return null;
      return held.bytes.subarray(from, Math.min(from + length, held.bytes.length));
    }

    async readFile(id, offset, length) {
      const blob = this.openFiles.get(id);
      if (!blob) return null;
      const held = this.slices.get(id);
      const follows = held && offset === held.start + held.bytes.length;
      const size = follows ? Math.min(SLICE_MOST, Math.max(length, 2 * held.bytes.length))
                           : length;
      this.reading++;
      try {
        const bytes = new Uint8Array(await blob.slice(offset, offset + size).arrayBuffer());
        this.slices.set(id, { start: offset, bytes: bytes });
        return bytes.subarray(0, Math.min(length, bytes.length));
      } catch (error) {
        return null;  // the file changed or went away since it was chosen
      } finally {
        this.reading--;
      }
    }

    closeFile(id) {
      this.openFiles.delete(id);
      this.slices.delete(id);
    }

    // --- the page's side ---

    wake(answer) {
      const wakeUp = this.wakeUp;
      if (!wakeUp) return;
      this.wakeUp = null;
      clearTimeout(this.timer);
      wakeUp(answer);
    }

    push(event) {
      if (this.ended) return;
      const last = this.queue[this.queue.length - 1];
      // Motion and resizes that pile up while the program is busy are worth their last value.
      if (last && last[0] === event[0] &&
          (event[0] === RESIZE || (event[0] === MOUSE && event[1] === MOVE && last[1] === MOVE))) {
        this.queue[this.queue.length - 1] = event;
      } else {
        this.queue.push(event);
      }
      this.wake(1);
    }

    // The backing canvas takes the page's new size, keeping what fits.
    resize(size) {
      if (!this.ctx || (size.width === this.backing.width && size.height === this.backing.height))
        return false;
      const old = document.createElement('canvas');
      old.width = this.backing.width;
      old.height = this.backing.height;
      old.getContext('2d').drawImage(this.backing, 0, 0);
      this.backing.width = size.width;
      this.backing.height = size.height;
      this.ctx.imageSmoothingEnabled = false;
      this.ctx.fillStyle = '#000000';
      this.ctx.fillRect(0, 0, size.width, size.height);
      this.ctx.drawImage(old, 0, 0);
      this.shownText.erase(size.width, 0, Infinity, Infinity);
      this.shownText.erase(0, size.height, Infinity, Infinity);
      this.push([RESIZE, size.width, size.height]);
      return true;
    }

    // True while the program waits for input with none queued and no read under way: what it
    // shows is settled.
    idle() {
      return this.ended || (this.wakeUp !== null && this.queue.length === 0 && this.reading === 0);
    }
  }

  const page = {
    session: null,
    fileName: null,     // the name in the address of the file shown, null for a chosen one
    addressLine: null,  // a line the address gave without a file: for the first file chosen
    lineTimer: 0,
    parts: new Map(),   // what the program's windows show, by layer (describe)
    firstScreen: null,  // milliseconds from the page's start to the first settled picture
    started: null,      // ... to the start of the run that showed it (the file in hand)

    // The first picture of a run is settled: the program has drawn it and waits. The page's
    // first one is marked for whoever measures the page (performance.mark).
    settled(session) {
      if (session !== this.session || this.firstScreen !== null) return;
      this.firstScreen = performance.now();
      if (performance.getEntriesByName(FIRST_SCREEN).length === 0) performance.mark(FIRST_SCREEN);
    },

    async start(file, line, name = null) {
      if (this.session && !this.session.ended) this.session.push([CLOSE]);
      const session = new Session(file);
      this.session = session;
      this.desktop.reset();
      this.firstScreen = null;
      this.started = performance.now();
      this.fileName = file ? name : null;
      partsLayer.replaceChildren();
      this.parts.clear();
      closedNotice.hidden = true;
      prompt.hidden = !!file;
      this.fitCanvas();
      const args = file ? [FILE_NAME].concat(line !== null ? [String(line)] : []) : [];
      await createKelx({
        kelx: session,
        instantiateWasm: (imports, receive) => {
          program.then((module) => WebAssembly.instantiate(module, imports)
            .then((instance) => receive(instance, module)))
            .catch((error) => this.failed(session, error));
          return {};
        },
        arguments: args,
        // The program's end comes as an exit status; anything else thrown out of it (a trap)
        // ends the run, and the page says so rather than leave a picture that no longer moves.
        quit: (status, thrown) => {
          if (thrown && thrown.name !== 'ExitStatus') this.failed(session, thrown);
          throw thrown;
        },
        onAbort: (what) => this.failed(session, what),
      });
      return session;
    },

    // The address follows the view: the line in the top row, so that a reload or a shared
    // address opens there, beside the name of a file served with the page; a chosen or
    // dropped file cannot be named, and the address keeps its line alone. The entry is
    // replaced, never added, and at most a few times a second (browsers refuse an address
    // that changes faster).
    keepLine(line) {
      this.shownLine = line;
      if (this.lineTimer) return;  // the timer's end writes it
      this.writeLine();
      this.lineTimer = setTimeout(() => {
        this.lineTimer = 0;
        this.writeLine();
      }, 250);
    },
    writeLine() {
      const params = new URLSearchParams(location.search);
      if (this.fileName !== null) params.set('file', this.fileName);
      else params.delete('file');
      params.set('line', String(this.shownLine));
      const search = '?' + params.toString();
      if (search !== location.search) history.replaceState(history.state, '', search);
    },

    // The visible rows as text in the document, over the picture where they are shown but
    // invisible (the picture stays as it is): for a screen reader, which announces them as
    // the view moves, and for the browser's find. Rewritten once the program has done what
    // it was doing, not for each of its paints.
    textChanged() {
      if (this.textPending) return;
      this.textPending = true;
      queueMicrotask(() => {
        this.textPending = false;
        const session = this.session;
        const client = (this.parts.get('client') || [])[0];
        const got = session && !session.ended ? session.shownText.lines(client && client.rect)
                                              : { lines: [], left: 0, top: 0 };
        const joined = got.lines.join('\n');
        if (joined === this.shownRows) return;
        this.shownRows = joined;
        const ratio = window.devicePixelRatio || 1;
        if (session && session.metrics) {
          const m = session.metrics;
          rowsRegion.style.left = got.left / ratio + 'px';
          rowsRegion.style.top = got.top / ratio + 'px';
          rowsRegion.style.font = session.pixelSize / ratio + 'px "' + MONO + '"';
          rowsRegion.style.lineHeight = m.cellHeight / ratio + 'px';
          rowsRegion.style.letterSpacing = (m.cellWidth - session.fontAdvance) / ratio + 'px';
        }
        rowsRegion.replaceChildren(...got.lines.map((line) => {
          const row = document.createElement('div');
          row.textContent = line;
          return row;
        }));
      });
    },

    // The menu bar, an open menu and a dialog box, with their roles and names, for assistive
    // technology: invisible elements over the picture's parts (the picture stays as it is).
    // Activated (a screen reader's click), an item or a button is clicked where it is shown.
    describe(layer, parts) {
      this.parts.set(layer, parts);
      if (layer === 'client') {  // where the rows are: no part of its own
        this.textChanged();
        return;
      }
      let holder = partsLayer.querySelector('[data-layer="' + layer + '"]');
      if (!holder) {
        holder = document.createElement('div');
        holder.dataset.layer = layer;
        partsLayer.appendChild(holder);
      }
      const ratio = window.devicePixelRatio || 1;
      let made = 0;
      const element = (part, parent) => {
        const e = document.createElement(part.role === 'button' ? 'button' : 'div');
        const [left, top, right, bottom] = part.rect;
        Object.assign(e.style, {
          left: left / ratio + 'px', top: top / ratio + 'px',
          width: (right - left) / ratio + 'px', height: (bottom - top) / ratio + 'px',
        });
        if (part.role === 'text' || part.role === 'button' || part.role === 'menuitem')
          e.textContent = part.name;
        if (part.role !== 'text' && part.role !== 'button') e.setAttribute('role', part.role);
        if (part.role !== 'text' && part.role !== 'menuitem')
          e.setAttribute('aria-label', part.name);
        if (part.role === 'dialog') e.setAttribute('aria-modal', 'true');
        if (part.role === 'scrollbar') {
          const [value, min, max] = part.value;
          e.setAttribute('aria-orientation', part.name === 'Vertical' ? 'vertical' : 'horizontal');
          e.setAttribute('aria-valuemin', String(Math.min(min, max)));
          e.setAttribute('aria-valuemax', String(Math.max(min, max)));
          e.setAttribute('aria-valuenow', String(value));
          e.setAttribute('aria-controls', 'rows');
        }
        if (part.popup) {
          e.setAttribute('aria-haspopup', 'menu');
          e.setAttribute('aria-expanded', part.selected ? 'true' : 'false');
        } else if (part.role === 'menuitem' && part.selected && parent) {
          e.id = 'kelx-part-' + layer + '-' + made++;
          parent.setAttribute('aria-activedescendant', e.id);
        }
        if (part.role === 'menuitem' || part.role === 'button') {
          e.addEventListener('click', () => {
            const x = Math.floor((left + right) / 2), y = Math.floor((top + bottom) / 2);
            this.send([MOUSE, PRESS, 1, x, y, 0]);
            this.send([MOUSE, RELEASE, 1, x, y, 0]);
          });
        }
        for (const child of part.children) e.appendChild(element(child, e));
        return e;
      };
      holder.replaceChildren(...parts.map((part) => element(part, null)));
    },

    // Whether the screen's pixel (x, y) lies outside the main window's client area (once the
    // program has told where that is).
    outsideText(x, y) {
      const client = (this.parts.get('client') || [])[0];
      if (!client) return false;
      const [left, top, right, bottom] = client.rect;
      return x < left || x >= right || y < top || y >= bottom;
    },

    ended(session) {
      if (session !== this.session) return;
      this.textChanged();
      partsLayer.replaceChildren();
      this.parts.clear();
      prompt.hidden = true;
      closedNotice.hidden = false;
    },

    failed(session, what) {
      if (session.ended) return;
      console.error('Kelvane Viewer stopped: ' + what);
      session.closed(-1);
    },

    fitCanvas() {
      const size = this.desktop.fit();
      if (screen.width !== size.width || screen.height !== size.height) {
        screen.width = size.width;
        screen.height = size.height;
        shown.fillStyle = '#c0c0c0';
        shown.fillRect(0, 0, size.width, size.height);
        if (this.session && this.session.ctx) shown.drawImage(this.session.backing, 0, 0);
      }
      return size;
    },

    // Pixel coordinates of a mouse event on the canvas.
    at(e) {
      const box = screen.getBoundingClientRect();
      return [Math.floor((e.clientX - box.left) * screen.width / box.width),
              Math.floor((e.clientY - box.top) * screen.height / box.height)];
    },

    send(event) {
      if (this.session) this.session.push(event);
    },

    // For tests and screenshots: is the picture settled, what does it look like, and how
    // does a whole repaint of the window look.
    idle() {
      return !!this.session && this.session.presents > 0 && this.session.idle();
    },
    picture() {
      return screen.toDataURL('image/png');
    },
    // A digest of the canvas's pixels (of its `width` columns from the left, when given):
    // equal digests, equal pictures.
    async digest(width = screen.width) {
      const pixels = shown.getImageData(0, 0, width, screen.height).data;
      const hash = await crypto.subtle.digest('SHA-256', pixels);
      return width + 'x' + screen.height + ':' +
             Array.from(new Uint8Array(hash), (b) => b.toString(16).padStart(2, '0')).join('');
    },
    // The first pixel row from y0 down to y1 (exclusive) whose pixel at column x has colour
    // `rgb`, or -1.
    firstPixel(x, y0, y1, rgb) {
      const column = shown.getImageData(x, 0, 1, screen.height).data;
      for (let y = y0; y < y1; y++) {
        const i = y * 4;
        if (((column[i] << 16) | (column[i + 1] << 8) | column[i + 2]) === rgb) return y;
      }
      return -1;
    },
    // Per cell of the grid from pixel row `top` down, '#' where the cell holds any pixel of
    // colour `ink` (0xRRGGBB), else ' ': what text a picture shows, without reading glyphs.
    inkedCells(top, rows, columns, ink) {
      const m = this.session.metrics;
      const data = shown.getImageData(0, 0, screen.width, screen.height).data;
      const r = (ink >> 16) & 255, g = (ink >> 8) & 255, b = ink & 255;
      const lines = [];
      for (let row = 0; row < rows; row++) {
        let line = '';
        for (let col = 0; col < columns; col++) {
          let found = false;
          for (let y = top + row * m.cellHeight; !found && y < top + (row + 1) * m.cellHeight; y++)
            for (let x = col * m.cellWidth; !found && x < (col + 1) * m.cellWidth; x++) {
              const i = (y * screen.width + x) * 4;
              found = data[i] === r && data[i + 1] === g && data[i + 2] === b;
            }
          line += found ? '#' : ' ';
        }
        lines.push(line);
      }
      return lines;
    },
    repaint() {
      this.send([DAMAGE, 0, 0, screen.width, screen.height]);
    },
    memoryBytes() {
      return this.session && this.session.memoryBytes ? this.session.memoryBytes() : 0;
    },
  };
  window.kelx = page;
  page.desktop = new KelxDesktop(screen, {
    resized: () => {
      const size = page.fitCanvas();
      if (page.session) page.session.resize(size);
    },
    state: (state) => page.send([STATE, state, 1]),
  });

  // --- input ---

  function keyEvent(e) {
    let vk = NAMED_KEYS[e.key];
    if (vk === undefined) {
      const f = /^F([1-9]|1[0-2])$/.exec(e.key);
      if (f) vk = VK_F1 + Number(f[1]) - 1;
    }
    if (vk === undefined) {
      // Letters and digits by the key's place, so Alt or Ctrl, which change what they type on
      // some systems, change nothing here.
      const m = /^(?:Key([A-Z])|Digit([0-9]))$/.exec(e.code);
      if (m) vk = (m[1] || m[2]).charCodeAt(0);
    }
    if (vk === undefined) return null;
    const mods = modsOf(e);
    const ch = !(mods & CTRL) && [...e.key].length === 1 ? e.key.codePointAt(0) : 0;
    return [KEY, vk, mods, ch];
  }

  window.addEventListener('keydown', (e) => {
    // A minimized window takes no keys: its icon has the focus.
    if (!page.session || page.session.ended || e.isComposing || page.desktop.minimized) return;
    const key = keyEvent(e);
    if (!key) return;
    const vk = key[1], mods = key[2];
    const alt = (mods & ALT) !== 0 && (mods & CTRL) === 0;
    const own = (OWN_KEYS.has(vk) && (mods & CTRL) === 0 && (mods & ALT) === 0) ||
                (alt && (vk === VK_H || vk === VK_F4 || vk === VK_SPACE)) ||
                (mods === 0 && /^[A-Z0-9]$/.test(String.fromCharCode(vk)));
    if (own) e.preventDefault();
    page.send(key);
  });

  // A finger is no mouse: a touch that stays put is a tap, a click where it was; one that
  // moves is a swipe, which scrolls the view as the wheel does: up and down in whole lines, one
  // for each cell's height the finger travels, across in the horizontal bar's pages, one for
  // each eight cells' width (the view follows the finger, as a page does under it). A swipe
  // keeps the direction it took first. Outside the text (on a scroll bar, the caption, the
  // border) a finger is the mouse's button held: an arrow or the trough repeats while it is
  // pressed, the thumb follows it, a caption or border drag moves or sizes the window.
  const TAP_SLOP = 10;  // CSS pixels a tap may wander
  let touch = null;

  function touchStart(e) {
    const [x, y] = page.at(e);
    touch = { id: e.pointerId, x: x, y: y, clientX: e.clientX, clientY: e.clientY, across: null,
              sent: 0, held: page.outsideText(x, y) };
    if (touch.held) page.send([MOUSE, PRESS, 1, x, y, 0, timeOf(e)]);
  }

  function touchMove(e) {
    if (!touch || e.pointerId !== touch.id || !page.session || !page.session.metrics) return;
    if (touch.held) {
      if (page.desktop.pointerMove(e)) return;  // the window itself moves or changes its size
      const [x, y] = page.at(e);
      page.send([MOUSE, MOVE, 1, x, y, 0, timeOf(e)]);
      return;
    }
    if (touch.across === null) {
      const dx = e.clientX - touch.clientX, dy = e.clientY - touch.clientY;
      if (Math.hypot(dx, dy) < TAP_SLOP) return;
      touch.across = Math.abs(dx) > Math.abs(dy);
    }
    const m = page.session.metrics;
    const [x, y] = page.at(e);
    const steps = touch.across ? Math.trunc((touch.x - x) / (8 * m.cellWidth))
                               : Math.trunc((touch.y - y) / m.cellHeight);
    const step = steps - touch.sent;
    if (step === 0) return;
    touch.sent = steps;
    // (No time: the wheel makes no double-click.)
    page.send([MOUSE, step < 0 ? WHEEL_UP : WHEEL_DOWN, 1, touch.x, touch.y, 0, 0,
               Math.abs(step), touch.across ? 1 : 0]);
  }

  function touchEnd(e, cancelled) {
    if (!touch || e.pointerId !== touch.id) return;
    if (touch.held) {
      const [x, y] = page.at(e);
      if (!page.desktop.pointerUp(e)) page.send([MOUSE, RELEASE, 1, x, y, 0, timeOf(e)]);
    } else if (!cancelled && touch.across === null) {
      page.send([MOUSE, PRESS, 1, touch.x, touch.y, 0]);
      page.send([MOUSE, RELEASE, 1, touch.x, touch.y, 0]);
    }
    touch = null;
  }

  screen.addEventListener('pointerdown', (e) => {
    if (e.button > 2) return;
    screen.focus();
    screen.setPointerCapture(e.pointerId);
    e.preventDefault();
    page.desktop.pointerDown(e);
    if (e.pointerType === 'touch') {
      if (e.isPrimary) touchStart(e);
      return;
    }
    const [x, y] = page.at(e);
    page.send([MOUSE, PRESS, e.button + 1, x, y, modsOf(e), timeOf(e)]);
  });
  screen.addEventListener('pointerup', (e) => {
    if (e.pointerType === 'touch') {
      touchEnd(e, false);
      return;
    }
    if (e.button > 2 || page.desktop.pointerUp(e)) return;
    const [x, y] = page.at(e);
    page.send([MOUSE, RELEASE, e.button + 1, x, y, modsOf(e), timeOf(e)]);
  });
  screen.addEventListener('pointercancel', (e) => {
    if (e.pointerType === 'touch') touchEnd(e, true);
  });
  screen.addEventListener('pointermove', (e) => {
    if (e.pointerType === 'touch') {
      touchMove(e);
      return;
    }
    // Every motion, drags or not: over the frame the program shows the sizing cursors.
    if (page.desktop.pointerMove(e)) return;  // the window itself moves or changes its size
    const [x, y] = page.at(e);
    page.send([MOUSE, MOVE, 1, x, y, modsOf(e), timeOf(e)]);
  });
  screen.addEventListener('contextmenu', (e) => e.preventDefault());

  // The wheel: one notch (a line's worth, or 100 pixels of a smooth wheel or a touchpad) is
  // one step up or down. Ctrl with the wheel is the browser's zoom and stays its own.
  let wheelPixels = 0;
  screen.addEventListener('wheel', (e) => {
    if (e.ctrlKey) return;
    e.preventDefault();
    const [x, y] = page.at(e);
    let steps;
    if (e.deltaMode === 0) {
      wheelPixels += e.deltaY;
      steps = Math.trunc(wheelPixels / 100);
      wheelPixels -= steps * 100;
    } else {
      steps = Math.sign(e.deltaY);
    }
    for (let i = 0; i < Math.abs(steps); i++)
      page.send([MOUSE, steps < 0 ? WHEEL_UP : WHEEL_DOWN, 1, x, y, modsOf(e)]);
  }, { passive: false });

  window.addEventListener('resize', () => {
    const size = page.fitCanvas();
    if (page.session) page.session.resize(size);
  });

  // --- the file ---

  // A file chosen or dropped: the first one after the page loaded opens at the line the
  // address kept (the page reloaded, the same file chosen again), any later one at its top.
  function open(file) {
    const line = page.addressLine;
    page.addressLine = null;
    page.start(file, line);
  }

  function chosen(input) {
    input.addEventListener('change', () => {
      if (input.files.length > 0) open(input.files[0]);
      input.value = '';
    });
  }
  chosen(document.getElementById('file-input'));
  chosen(document.getElementById('another-file-input'));

  window.addEventListener('dragover', (e) => {
    e.preventDefault();
    document.body.id = 'dropping';
  });
  window.addEventListener('dragleave', () => { document.body.id = ''; });
  window.addEventListener('drop', (e) => {
    e.preventDefault();
    document.body.id = '';
    const files = e.dataTransfer && e.dataTransfer.files;
    if (files && files.length > 0) open(files[0]);
  });

  // A file served beside the page, for demos and tests: only a plain name, so the address
  // cannot send the page elsewhere. Its fetch starts at once, beside the fonts' and the
  // program's.
  function fromAddress() {
    const params = new URLSearchParams(location.search);
    const name = params.get('file');
    const lineText = params.get('line');
    const line = lineText !== null && /^[0-9]{1,5}$/.test(lineText) ? Number(lineText) : null;
    if (name === null) return Promise.resolve({ file: null, line: line });
    if (!/^[A-Za-z0-9._-]+$/.test(name) || name.startsWith('.')) {
      return Promise.resolve(
        { file: null, line: null, problem: 'The address names no file beside the page.' });
    }
    return fetch(name).then(async (response) => {
      if (!response.ok) throw new Error(response.statusText);
      return { file: await response.blob(), line: line, name: name };
    }).catch(() => ({ file: null, line: null, problem: 'Could not load ' + name + '.' }));
  }

  async function main() {
    const wanted = fromAddress();
    // Each font file is fetched once: the canvas draws with it, and its tables give the
    // metrics the window is laid out by.
    const files = await Promise.all(['DejaVuSansMono.ttf', 'DejaVuSans-Bold.ttf'].map(
      async (name) => {
        const response = await fetch(name);
        if (!response.ok) throw new Error('cannot load ' + name + ': ' + response.statusText);
        return response.arrayBuffer();
      }));
    fontUnits.mono = unitsOf(files[0]);
    fontUnits.sans = unitsOf(files[1]);
    const fonts = [new FontFace(MONO, files[0]),
                   new FontFace(SANS, files[1], { weight: 'bold' })];
    await Promise.all(fonts.map((f) => f.load()));
    fonts.forEach((f) => document.fonts.add(f));
    const got = await wanted;
    if (got.problem) {
      problem.textContent = got.problem;
      problem.hidden = false;
    }
    if (!got.file) page.addressLine = got.line;
    await page.start(got.file, got.file ? got.line : null, got.name);
    screen.focus();
    // Installed as an app, the page opens the text files the desktop hands it.
    if ('launchQueue' in window) {
      window.launchQueue.setConsumer(async (launch) => {
        if (launch.files && launch.files.length > 0) open(await launch.files[0].getFile());
      });
    }
    // Kept for use without a network, once the first screen is up.
    if ('serviceWorker' in navigator) {
      navigator.serviceWorker.register('offline.js').catch((error) => {
        console.warn('Kelvane Viewer will not work offline: ' + error);
      });
    }
  }
  main();
})();
