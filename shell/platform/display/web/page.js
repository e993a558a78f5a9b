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

  const screen = document.getElementById('screen');
  const shown = screen.getContext('2d', { alpha: false });
  const prompt = document.getElementById('prompt');
  const problem = document.getElementById('problem');
  const closedNotice = document.getElementById('closed');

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

  class Session {
    constructor(file) {
      this.files = new Map();
      if (file) this.files.set(FILE_NAME, file);
      this.openFiles = new Map();
      this.nextFile = 1;
      this.queue = [];
      this.wakeUp = null;
      this.timer = 0;
      this.reading = 0;
      this.ended = false;
      this.presents = 0;
      this.backing = document.createElement('canvas');
      this.ctx = null;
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
    }

    text(x, y, fixed, advance, ascent, fg, bg, underline, codes, left, top, right, bottom) {
      const c = this.ctx;
      c.fillStyle = css(bg);
      c.fillRect(left, top, right - left, bottom - top);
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
        // each glyph sits at the same pixel however the run that holds it began.
        for (let i = 0; i < codes.length; i++) {
          const cx = x + i * advance;
          if (cx + advance <= left || cx >= right || codes[i] === 0x20) continue;
          c.fillText(String.fromCodePoint(codes[i]), cx, baseline);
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
    }

    present(left, top, right, bottom) {
      this.presents++;
      if (page.session !== this) return;
      shown.drawImage(this.backing, left, top, right - left, bottom - top,
                      left, top, right - left, bottom - top);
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

    pending() {
      return this.queue.length > 0;
    }

    wait(timeout, wakeUp) {
      this.wakeUp = wakeUp;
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

    async readFile(id, offset, length) {
      const blob = this.openFiles.get(id);
      if (!blob) return null;
      this.reading++;
      try {
        return new Uint8Array(await blob.slice(offset, offset + length).arrayBuffer());
      } catch (error) {
        return null;  // the file changed or went away since it was chosen
      } finally {
        this.reading--;
      }
    }

    closeFile(id) {
      this.openFiles.delete(id);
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
    firstScreen: null,  // milliseconds from the page's start to the first settled picture
    started: null,      // ... to the start of the run that showed it (the file in hand)

    async start(file, line) {
      if (this.session && !this.session.ended) this.session.push([CLOSE]);
      const session = new Session(file);
      this.session = session;
      this.desktop.reset();
      this.firstScreen = null;
      this.started = performance.now();
      closedNotice.hidden = true;
      prompt.hidden = !!file;
      this.fitCanvas();
      const args = file ? [FILE_NAME].concat(line !== null ? [String(line)] : []) : [];
      await createKelx({
        kelx: session,
        arguments: args,
        // The program's end comes as an exit status; anything else thrown out of it (a trap)
        // ends the run, and the page says so rather than leave a picture that no longer moves.
        quit: (status, thrown) => {
          if (thrown && thrown.name !== 'ExitStatus') this.failed(session, thrown);
          throw thrown;
        },
        onAbort: (what) => this.failed(session, what),
      });
      this.watchFirstScreen(session);
      return session;
    },

    watchFirstScreen(session) {
      const look = () => {
        if (this.session !== session) return;
        if (session.presents > 0 && session.idle()) {
          this.firstScreen = performance.now();
          return;
        }
        requestAnimationFrame(look);
      };
      look();
    },

    ended(session) {
      if (session !== this.session) return;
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
    // A digest of the canvas's pixels: equal digests, equal pictures.
    async digest() {
      const pixels = shown.getImageData(0, 0, screen.width, screen.height).data;
      const hash = await crypto.subtle.digest('SHA-256', pixels);
      return screen.width + 'x' + screen.height + ':' +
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

  screen.addEventListener('pointerdown', (e) => {
    if (e.button > 2) return;
    screen.focus();
    screen.setPointerCapture(e.pointerId);
    page.desktop.pointerDown(e);
    const [x, y] = page.at(e);
    page.send([MOUSE, PRESS, e.button + 1, x, y, modsOf(e), timeOf(e)]);
    e.preventDefault();
  });
  screen.addEventListener('pointerup', (e) => {
    if (e.button > 2 || page.desktop.pointerUp(e)) return;
    const [x, y] = page.at(e);
    page.send([MOUSE, RELEASE, e.button + 1, x, y, modsOf(e), timeOf(e)]);
  });
  screen.addEventListener('pointermove', (e) => {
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

  function chosen(input) {
    input.addEventListener('change', () => {
      if (input.files.length > 0) page.start(input.files[0], null);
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
    if (files && files.length > 0) page.start(files[0], null);
  });

  // A file served beside the page, for demos and tests: only a plain name, so the address
  // cannot send the page elsewhere.
  async function fromAddress() {
    const params = new URLSearchParams(location.search);
    const name = params.get('file');
    const lineText = params.get('line');
    const line = lineText !== null && /^[0-9]{1,5}$/.test(lineText) ? Number(lineText) : null;
    if (name === null) return { file: null, line: null };
    if (!/^[A-Za-z0-9._-]+$/.test(name) || name.startsWith('.')) {
      return { file: null, line: null, problem: 'The address names no file beside the page.' };
    }
    try {
      const response = await fetch(name);
      if (!response.ok) throw new Error(response.statusText);
      return { file: await response.blob(), line: line };
    } catch (error) {
      return { file: null, line: null, problem: 'Could not load ' + name + '.' };
    }
  }

  async function main() {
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
    const wanted = await fromAddress();
    if (wanted.problem) {
      problem.textContent = wanted.problem;
      problem.hidden = false;
    }
    await page.start(wanted.file, wanted.line);
    screen.focus();
  }
  main();
})();
