#!/usr/bin/python3
"""The web page in a real headless Chromium: page_test.py PAGE_DIR CASE [--scale N].

Serves PAGE_DIR (the web build's page folder: index.html, kelx.js, kelx.wasm, the fonts...)
from 127.0.0.1 with files of the test's own beside it, and drives the page over the DevTools
protocol. The pictures compared are the canvas's own pixels. Exit status 0 passed, 1 failed,
77 skipped (no Chromium). --time FILE [--runs N] prints how long the page takes to show
FILE's first screen, beside Chromium's own plain-text view of FILE; --screenshot FILE OUT.png
[--help-menu] [--size WxH] [--scale N] takes a picture of the page showing FILE."""

import argparse
import asyncio
import functools
import http.server
import json
import os
import shutil
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cdp import Browser  # noqa: E402

WIDTH, HEIGHT = 800, 500
BLOCK = 0xDB  # the full block in code page 437: a cell that holds one is black through


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


class Server:
    """http.server on 127.0.0.1 at a free port, serving the build and a directory of fixtures
    (a request for a name the build lacks is answered from the fixtures)."""

    def __init__(self, build, fixtures):
        build, fixtures = os.path.abspath(build), os.path.abspath(fixtures)

        class Handler(http.server.SimpleHTTPRequestHandler):
            def translate_path(self, path):
                served = http.server.SimpleHTTPRequestHandler.translate_path(self, path)
                name = os.path.relpath(served, build)
                if not os.path.exists(served) and os.path.exists(os.path.join(fixtures, name)):
                    return os.path.join(fixtures, name)
                return served

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(
            ('127.0.0.1', 0), functools.partial(Handler, directory=build))
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()
        self.base = 'http://127.0.0.1:%d/' % self.httpd.server_address[1]

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()  # and refuse connections from now on


def block_lines(count, length_of):
    """Lines of full blocks: line i holds length_of(i) of them."""
    return b''.join(bytes([BLOCK]) * length_of(i) + b'\n' for i in range(count))


class Page:
    def __init__(self, browser, server, out_dir):
        self.b, self.server, self.out_dir = browser, server, out_dir
        self.saved = 0

    async def open(self, query=''):
        await self.b.navigate(self.server.base + 'index.html' + query)
        await self.settle(timeout=60)
        self.m = await self.b.evaluate('kelx.session.metrics')

    async def settle(self, timeout=30):
        try:
            await self.b.poll('window.kelx !== undefined && kelx.idle()', timeout=timeout)
        except TimeoutError:
            state = await self.b.evaluate(
                'JSON.stringify(window.kelx && kelx.session && {presents: kelx.session.presents,'
                ' queue: kelx.session.queue, reading: kelx.session.reading, waiting:'
                ' kelx.session.wakeUp !== null, ended: kelx.session.ended, at: location.href})')
            raise Failure('the page did not settle: %s; problems %r' % (state, self.b.problems))

    async def digest(self):
        return await self.b.evaluate('kelx.digest()')

    async def save(self, name):
        """Keeps the picture for whoever reads a failure."""
        import base64
        url = await self.b.evaluate('kelx.picture()')
        path = os.path.join(self.out_dir, name + '.png')
        with open(path, 'wb') as f:
            f.write(base64.b64decode(url.split(',', 1)[1]))
        return path

    async def press(self, key, vk, modifiers=0, text='', code=None):
        await self.b.key(key, modifiers=modifiers, vk=vk, code=code or key, text=text)
        await self.settle()

    async def fresh_digest(self, query):
        await self.open(query)
        return await self.digest()

    # The window's parts, from the fonts: the menu bar (a line of the system font and three
    # lines), the scroll bars (a cell of the grid wide, their arrows square), the client area
    # between.
    def menu_height(self):
        return self.m['systemHeight'] + 3 * self.m['unit']

    # The maximized window (as the page opens it) has its caption at the top and no sizing
    # border: the menu bar lies under the caption.
    def top(self):
        return self.m['caption']

    def client_top(self):
        return self.top() + self.menu_height()

    def rows(self, with_hscroll=True):
        bar = self.m['cellHeight'] if with_hscroll else 0
        return (self.m['height'] - self.client_top() - bar) // self.m['cellHeight']

    def css(self, device_pixels):
        return device_pixels / self.scale


async def same_picture(page, expected, what):
    got = await page.digest()
    if got != expected:
        path = await page.save(what.replace(' ', '_'))
        raise Failure('%s: the canvas differs (kept in %s)' % (what, path))


# ---------------------------------------------------------------------------------------------
# Cases
# ---------------------------------------------------------------------------------------------

async def case_first_screen(page, fixtures):
    """The page loads with no console error, and a file named in the address shows its first
    screen: each row's black cells are exactly that line's blocks, the title is the
    program's."""
    lengths = lambda i: (i * 7) % 31 + 1
    with open(os.path.join(fixtures, 'blocks.txt'), 'wb') as f:
        f.write(block_lines(200, lengths))
    await page.open('?file=blocks.txt')
    check(await page.b.evaluate('document.title') == 'Kelvane Viewer', 'the page title')
    check(await page.b.evaluate('document.getElementById("screen").width') == round(WIDTH * page.scale),
          'the canvas is not in device pixels')
    rows = page.rows(with_hscroll=False)
    columns = 40
    got = await page.b.evaluate('kelx.inkedCells(%d, %d, %d, 0x000000)' %
                                (page.client_top(), rows, columns))
    want = [('#' * lengths(i)).ljust(columns) for i in range(rows)]
    for i, (g, w) in enumerate(zip(got, want)):
        check(g == w, 'row %d shows %r, not line %d %r' % (i, g.rstrip(), i, w.rstrip()))
    check(await page.b.evaluate('document.getElementById("prompt").hidden'),
          'the prompt shows over a file')
    # The first screen is marked once, for whoever measures the page, before it settled.
    marks = await page.b.evaluate(
        "performance.getEntriesByName('kelx-first-screen').map((m) => m.startTime)")
    check(len(marks) == 1 and 0 < marks[0] <= await page.b.evaluate('performance.now()'),
          'the first screen is marked %r' % marks)
    await check_menu_bar(page)


async def check_menu_bar(page):
    """The menu bar is a line of the system font high, as the font file's own metrics size it
    (not the canvas's rounded font box): white with a line's width above and below the text,
    its black line under it, and the menu names' ink all inside it."""
    u, bar = page.m['unit'], page.menu_height()
    rows = await page.b.evaluate("""(() => {
        const c = document.getElementById('screen');
        const d = c.getContext('2d').getImageData(0, %d, c.width, %d).data;
        const rows = [];
        for (let y = 0; y < %d; y++) {
          let white = 0, black = 0, other = 0;
          for (let x = 0; x < c.width - %d; x++) {
            const i = (y * c.width + x) * 4, v = (d[i] << 16) | (d[i + 1] << 8) | d[i + 2];
            if (v === 0xffffff) white++; else if (v === 0) black++; else other++;
          }
          rows.push([white, black, other]);
        }
        return rows; })()""" % (page.top(), bar + 1, bar + 1, page.m['cellHeight']))
    width = page.m['width'] - page.m['cellHeight']
    for y in range(bar - u, bar):
        check(rows[y] == [0, width, 0], 'row %d, the menu bar\'s line, is %r' % (y, rows[y]))
    check(rows[bar][1] < width, 'row %d, under the menu bar, is black through' % bar)
    for y in list(range(u)) + list(range(bar - 2 * u, bar - u)):
        check(rows[y] == [width, 0, 0], 'row %d of the menu bar holds ink: %r' % (y, rows[y]))
    inked = [y for y in range(u, bar - 2 * u) if rows[y][0] < width]
    check(inked and inked[-1] - inked[0] + 1 >= page.m['systemHeight'] // 2,
          'the menu names show little ink in the bar: rows %r' % inked)


BLANK_BYTES = (0x00, 0x20, 0xFF)  # code page 437's glyphs without ink


def every_other_cell():
    """Every byte but the line feed, each alone in every other cell of every other line:
    byte, space, byte, space..., lines of glyphs between empty lines. Lines are wider than the
    window, so Right scrolls (by 8 columns: the glyphs stay in the even columns). Returns the
    file and its display lines."""
    glyphs = [b for b in range(256) if b != 0x0A]
    per_line = 48
    lines = []
    for start in range(0, len(glyphs), per_line):
        chunk = glyphs[start:start + per_line]
        chunk += [ord('#')] * (per_line - len(chunk))
        # A carriage return is fetched with its line and takes a character off its end: the
        # trailing blank, so the glyphs keep their cells.
        lines.append(b' '.join(bytes([g]) for g in chunk) + b' ')
    shown = []
    for line in lines:
        shown += [line[:len(line) - line.count(b'\r')], b'']
    return b'\n\n'.join(lines) + b'\n', shown[:-1]


async def cell_ink(page, rows):
    """Per cell of the client area's first `rows` rows, '#' where it holds a pixel other than
    white, and the number of pixels so held."""
    return await page.b.evaluate("""(() => {
        const c = document.getElementById('screen');
        const m = kelx.session.metrics, top = %d, rows = %d;
        const columns = Math.floor((c.width - m.cellHeight) / m.cellWidth);
        const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        const lines = [];
        for (let row = 0; row < rows; row++) {
          let line = '';
          for (let col = 0; col < columns; col++) {
            let ink = false;
            for (let y = top + row * m.cellHeight; !ink && y < top + (row + 1) * m.cellHeight; y++)
              for (let x = col * m.cellWidth; !ink && x < (col + 1) * m.cellWidth; x++) {
                const i = (y * c.width + x) * 4;
                ink = d[i] !== 255 || d[i + 1] !== 255 || d[i + 2] !== 255;
              }
            line += ink ? '#' : ' ';
          }
          lines.push(line);
        }
        return lines; })()""" % (page.client_top(), rows))


async def case_glyph_cells(page, fixtures):
    """Each code page 437 glyph stays inside its cell: with one glyph in every other cell,
    exactly the cells of glyphs with ink hold ink and the cells between stay white, before and
    after a scroll; Right then Left gives back the first picture exactly, and the picture after
    Right is the whole repaint's."""
    data, shown = every_other_cell()
    with open(os.path.join(fixtures, 'cells.txt'), 'wb') as f:
        f.write(data)
    await page.open('?file=cells.txt')
    first = await page.digest()
    for left in (0, 8):
        got = await cell_ink(page, len(shown))
        want = [''.join(' ' if b in BLANK_BYTES else '#' for b in
                        line[left:left + len(got[0])].ljust(len(got[0]), b' '))
                for line in shown]
        for row, (g, w) in enumerate(zip(got, want)):
            if g != w:
                path = await page.save('cells_at_%d' % left)
                raise Failure('scrolled %d columns: row %d inks cells\n  %r, not\n  %r '
                              '(kept in %s)' % (left, row, g, w, path))
        if left == 0:
            await page.press('ArrowRight', 0x27)
            check(await page.digest() != first, 'Right did not scroll')
    partial = await page.digest()
    await page.b.evaluate('kelx.repaint()')
    await page.settle()
    await same_picture(page, partial, 'after Right against a whole repaint')
    await page.press('ArrowLeft', 0x25)
    await same_picture(page, first, 'Right then Left against the first screen')


async def case_no_file(page, fixtures):
    """Without a file: the empty window and the prompt to choose one."""
    await page.open('')
    check(not await page.b.evaluate('document.getElementById("prompt").hidden'),
          'no prompt without a file')
    got = await page.b.evaluate('kelx.inkedCells(%d, 5, 40, 0x000000)' % page.client_top())
    check(all(not line.strip() for line in got), 'the empty window shows text: %r' % got)

    # The page's folder holds the page alone: the build tree's files are not served beside it.
    await page.open('?file=CMakeCache.txt')
    check(await page.b.evaluate('document.getElementById("problem").textContent') ==
          'Could not load CMakeCache.txt.', 'a file of the build tree was served with the page')
    page.b.problems = [p for p in page.b.problems if 'CMakeCache.txt' not in p]  # its 404


async def case_keys(page, fixtures):
    """Partial repaint = full repaint: after Down x3, Page Down, End, Home and Right the canvas
    equals a fresh load at the resulting line (Down, Page Down, Home), and everywhere the whole
    window painted again."""
    with open(os.path.join(fixtures, 'wide.txt'), 'wb') as f:
        f.write(b''.join(b'%04d ' % i + bytes([BLOCK]) * ((i * 13) % 150) + b' end\n'
                         for i in range(400)))
    await page.open('?file=wide.txt')
    rows = page.rows()
    steps = [('ArrowDown', 0x28, 1, 1), ('ArrowDown', 0x28, 2, 2), ('ArrowDown', 0x28, 3, 3),
             ('PageDown', 0x22, 3 + rows, 4), ('End', 0x23, None, 5), ('Home', 0x24, 0, 6),
             ('ArrowRight', 0x27, None, 7), ('ArrowRight', 0x27, None, 8)]
    pictures = []
    previous = await page.digest()
    for key, vk, line, n in steps:
        await page.press(key, vk)
        partial = await page.digest()
        check(partial != previous, '%s (step %d) changed nothing' % (key, n))
        previous = partial
        await page.b.evaluate('kelx.repaint()')
        await page.settle()
        await same_picture(page, partial, 'after %s (step %d) against a full repaint' % (key, n))
        pictures.append((key, line, n, partial))
    for key, line, n, partial in pictures:
        if line is None:
            continue
        await page.open('?file=wide.txt&line=%d' % line)
        await same_picture(page, partial, 'after %s (step %d) against a fresh load at line %d'
                           % (key, n, line))


async def case_address(page, fixtures):
    """The address keeps the top line through the keys, replacing its entry (no history grows),
    and a reload opens the same picture: at the bottom too, where the bar's position runs past
    the top line. A chosen file's address keeps the line alone; reloaded, the same file chosen
    again opens there."""
    path = os.path.join(fixtures, 'address.txt')
    with open(path, 'wb') as f:
        f.write(block_lines(300, lambda i: (i * 13) % 50 + 1))
    await page.open('?file=address.txt')
    entries = await page.b.evaluate('history.length')
    rows = page.rows(with_hscroll=False)
    # At the bottom the bar's position stands two past the top line, and a start at a line
    # puts the bar at that line: there the window left of the bar is compared.
    bar = 'kelx.digest(%d)' % (page.m['width'] - page.m['cellHeight'])
    for key, vk, line, digest in [
            ('ArrowDown', 0x28, 1, 'kelx.digest()'), ('ArrowDown', 0x28, 2, 'kelx.digest()'),
            ('PageDown', 0x22, 2 + rows, 'kelx.digest()'), ('End', 0x23, 300 - rows, bar),
            ('ArrowUp', 0x26, 299 - rows, bar)]:
        await page.press(key, vk)
        want = '?file=address.txt&line=%d' % line
        await page.b.poll('location.search === %r' % want, timeout=5)
        shown = await page.b.evaluate(digest)
        await page.b.send('Page.reload')
        await page.settle(timeout=60)
        if await page.b.evaluate(digest) != shown:
            path = await page.save('reloaded_at_%d' % line)
            raise Failure('the reloaded %s differs from the view it kept (kept in %s)'
                          % (want, path))
    check(await page.b.evaluate('history.length') == entries, 'the keys added history entries')

    await page.open('')
    await choose(page, path)
    for _ in range(2):
        await page.press('ArrowDown', 0x28)
    await page.b.poll('location.search === "?line=2"', timeout=5)
    shown = await page.digest()
    await page.b.send('Page.reload')
    await page.settle(timeout=60)
    await asyncio.sleep(0.3)  # longer than the address waits between changes
    check(await page.b.evaluate('location.search') == '?line=2',
          'the empty window took the line from the address')
    await choose(page, path)
    await same_picture(page, shown, 'the chosen file after a reload against the view it kept')


def cp437(data):
    """The text code page 437 shows for `data`."""
    return data.decode('cp437')


async def check_page_is_canvas(page):
    """The document's own picture is the canvas's: what lies over it for assistive technology
    and the browser's find is invisible."""
    shot = await page.b.send('Page.captureScreenshot', format='png')
    same = await page.b.evaluate("""(async () => {
        const image = new Image();
        image.src = 'data:image/png;base64,%s';
        await image.decode();
        const c = document.getElementById('screen');
        const t = document.createElement('canvas');
        t.width = c.width; t.height = c.height;
        const x = t.getContext('2d');
        x.drawImage(image, 0, 0, c.width, c.height);
        const a = x.getImageData(0, 0, c.width, c.height).data;
        const b = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return i / 4;
        return -1; })()""" % shot['data'])
    check(same == -1, 'the page shows another picture than the canvas (pixel %s)' % same)


async def ax_nodes(page, role, name=None):
    """The accessibility tree's nodes of `role` (and `name`), each with the names of the
    nodes under it and its properties."""
    tree = await page.b.send('Accessibility.getFullAXTree')
    nodes = {n['nodeId']: n for n in tree['nodes']}

    def names_under(node):
        out = []
        for child in node.get('childIds', []):
            if child in nodes:
                c = nodes[child]
                out.append((c.get('role', {}).get('value'), c.get('name', {}).get('value', '')))
                out += names_under(c)
        return out
    found = []
    for n in tree['nodes']:
        if n.get('role', {}).get('value') != role or n.get('ignored'):
            continue
        if name is not None and n.get('name', {}).get('value') != name:
            continue
        found.append({'under': names_under(n), 'value': n.get('value', {}).get('value'),
                      'properties': {p['name']: p['value'].get('value')
                                     for p in n.get('properties', [])}})
    return found


async def case_text(page, fixtures):
    """The visible rows are text in the document: after each key the accessibility tree's
    live region holds exactly the rows shown (from the top line, from the horizontal
    position, as wide as the client area), in code page 437; the browser's find finds them;
    and the picture on the page is the canvas's alone."""
    lines = [b'%03d line ' % i + bytes([0xB0 + i % 16]) + b' text' + b'.' * ((i * 37) % 200)
             for i in range(200)]
    with open(os.path.join(fixtures, 'text.txt'), 'wb') as f:
        f.write(b'\n'.join(lines) + b'\n')
    await page.b.send('Accessibility.enable')
    await page.open('?file=text.txt')
    m = page.m
    columns = -(-(m['width'] - m['cellHeight']) // m['cellWidth'])
    rows = -(-(m['height'] - page.client_top() - m['cellHeight']) // m['cellHeight'])
    whole_rows = page.rows()
    top, left = 0, 0
    steps = [(None, None, 0, 0), ('ArrowDown', 0x28, 1, 0), ('PageDown', 0x22, 1 + whole_rows, 0),
             ('ArrowRight', 0x27, 1 + whole_rows, 8), ('End', 0x23, 200 - whole_rows, 8),
             ('ArrowLeft', 0x25, 200 - whole_rows, 0), ('Home', 0x24, 0, 0)]
    for key, vk, top, left in steps:
        if key:
            await page.press(key, vk)
        want = [cp437(line[left:left + columns]).rstrip() for line in lines[top:top + rows]]
        want = [w for w in want if w]
        got = None
        for _ in range(50):  # the region is written once the program has drawn
            regions = await ax_nodes(page, 'region', 'The lines shown')
            check(regions, 'no region "The lines shown" in the accessibility tree')
            got = [name for role, name in regions[0]['under'] if role == 'StaticText']
            if got == want:
                break
            await asyncio.sleep(0.02)
        check(got == want, 'after %s the live region holds\n%r\nnot\n%r' % (key, got, want))
        check(regions[0]['properties'].get('live') == 'polite', 'the rows are no live region')
    await check_page_is_canvas(page)
    found = await page.b.evaluate('window.find("003 line")')
    check(found, "the browser's find does not find a line shown")


async def case_offline(page, fixtures):
    """Installable and offline: the manifest is valid, names the program and its icons (each
    of its size) and leaves nothing in the way of installing; the service worker takes the
    page; then, with the network cut off (and the server gone), the page loads again and opens
    a chosen file as it did online."""
    path = os.path.join(fixtures, 'offline.txt')
    with open(path, 'wb') as f:
        f.write(block_lines(100, lambda i: (i * 5) % 45 + 1))
    await page.open('')
    await choose(page, path)
    want = await page.digest()
    await page.b.poll('navigator.serviceWorker.controller !== null', timeout=30)

    manifest = await page.b.send('Page.getAppManifest')
    check(manifest['url'].endswith('/manifest.webmanifest') and not manifest['errors'],
          'the manifest: %r' % (manifest.get('errors'),))
    data = json.loads(manifest['data'])
    check(data['name'] == 'Kelvane Viewer' and data['display'] == 'standalone',
          'the manifest names %r, shown %r' % (data.get('name'), data.get('display')))
    for icon in data['icons']:
        side = await page.b.evaluate("""(async () => {
            const image = new Image();
            image.src = %r;
            await image.decode();
            return image.naturalWidth + 'x' + image.naturalHeight; })()""" % icon['src'])
        check(side == icon['sizes'], 'icon %s is %s, not %s' % (icon['src'], side, icon['sizes']))
    check(any(icon['sizes'] in ('192x192', '256x256') for icon in data['icons']),
          'no icon large enough to install the page by')
    check(data['file_handlers'][0]['accept'].get('text/plain'), 'no text files handled')
    errors = await page.b.send('Page.getInstallabilityErrors')
    check(not errors['installabilityErrors'], 'not installable: %r'
          % [e['errorId'] for e in errors['installabilityErrors']])

    await page.b.send('Network.enable')
    await page.b.send('Network.emulateNetworkConditions', offline=True, latency=0,
                      downloadThroughput=-1, uploadThroughput=-1)
    page.server.close()
    await page.b.send('Page.reload')
    await page.settle(timeout=60)
    check(not await page.b.evaluate('document.getElementById("prompt").hidden'),
          'no prompt offline')
    await choose(page, path)
    await same_picture(page, want, 'the file chosen offline against the same file online')


async def case_roles(page, fixtures):
    """The menu bar, the open menu and the About box are in the accessibility tree with their
    roles and names, and go when they close; activated as a screen reader does (a click on the
    element), Help opens its menu and OK closes the box; the picture is the canvas's."""
    with open(os.path.join(fixtures, 'roles.txt'), 'wb') as f:
        f.write(block_lines(60, lambda i: i % 30 + 1))
    await page.b.send('Accessibility.enable')
    await page.open('?file=roles.txt')
    before = await page.digest()

    async def settled_tree(role, name, want_present=True):
        for _ in range(50):
            got = await ax_nodes(page, role, name)
            if bool(got) == want_present:
                return got
            await asyncio.sleep(0.02)
        raise Failure('%s %r %s in the accessibility tree' % (
            role, name, 'not' if want_present else 'still'))

    bar = (await settled_tree('menubar', 'Kelvane Viewer'))[0]
    check(('menuitem', 'Help') in bar['under'], 'the menu bar holds %r' % bar['under'])
    # The vertical bar with its position (the lines fit across: no horizontal bar).
    for key, vk, value in [(None, None, 0), ('ArrowDown', 0x28, 1), ('ArrowUp', 0x26, 0)]:
        if key:
            await page.press(key, vk)
        for _ in range(50):
            vbar = await ax_nodes(page, 'scrollbar', 'Vertical')
            if vbar and vbar[0]['value'] == value:
                break
            await asyncio.sleep(0.02)
        check(vbar and vbar[0]['value'] == value,
              'after %s the vertical bar is %r' % (key, vbar))
    check(not await ax_nodes(page, 'scrollbar', 'Horizontal'), 'a horizontal bar is offered')
    await page.press('h', 0x48, modifiers=1, code='KeyH')
    menu = (await settled_tree('menu', 'Help'))[0]
    check(('menuitem', 'About Kelvane Viewer...') in menu['under'],
          'the Help menu holds %r' % menu['under'])
    help_item = await ax_nodes(page, 'menuitem', 'Help')
    check(help_item and help_item[0]['properties'].get('expanded') is True,
          'Help is not expanded while its menu is open: %r' % help_item)
    await check_page_is_canvas(page)
    await page.press('Enter', 0x0D, text='\r')
    await settled_tree('menu', 'Help', want_present=False)
    box = (await settled_tree('dialog', 'Kelvane Viewer'))[0]
    check(('button', 'OK') in box['under'] and ('StaticText', 'Kelvane Viewer') in box['under'],
          'the About box holds %r' % box['under'])
    check(box['properties'].get('modal') is True, 'the About box is not modal')
    await check_page_is_canvas(page)
    await page.b.evaluate('document.querySelector("#parts button").click()')
    await page.settle()
    await settled_tree('dialog', 'Kelvane Viewer', want_present=False)
    await same_picture(page, before, 'the window after OK was activated')
    await page.b.evaluate(
        'Array.from(document.querySelectorAll("#parts [role=menuitem]"))'
        '.find((e) => e.textContent === "Help").click()')
    await page.settle()
    await settled_tree('menu', 'Help')


async def case_browser_keys(page, fixtures):
    """The viewer's keys are kept from the browser; the browser's own shortcuts are not."""
    await page.open('')
    cases = [  # key, code, modifiers (alt, ctrl, shift), kept from the browser
        ('ArrowDown', 'ArrowDown', (), True), ('PageDown', 'PageDown', (), True),
        ('End', 'End', (), True), ('Enter', 'Enter', (), True), ('Escape', 'Escape', (), True),
        ('F10', 'F10', (), True), ('h', 'KeyH', ('alt',), True), ('F4', 'F4', ('alt',), True),
        (' ', 'Space', ('alt',), True), ('l', 'KeyL', ('ctrl',), False),
        ('t', 'KeyT', ('ctrl',), False), ('F5', 'F5', (), False), ('F12', 'F12', (), False),
        ('+', 'Equal', ('ctrl', 'shift'), False), ('ArrowLeft', 'ArrowLeft', ('alt',), False),
    ]
    for key, code, mods, kept in cases:
        flags = ', '.join('%sKey: true' % m for m in mods)
        prevented = await page.b.evaluate(
            "(() => { const e = new KeyboardEvent('keydown', {key: %r, code: %r, %s"
            " cancelable: true}); window.dispatchEvent(e); return e.defaultPrevented; })()"
            % (key, code, flags + ',' if flags else ''))
        check(prevented == kept, '%s: %s' % ('+'.join(mods + (key,)),
              'left to the browser' if kept else 'kept from the browser'))


async def case_mouse(page, fixtures):
    """The mouse on the down arrow, on the trough and on the thumb, against the keys'
    pictures: a click on the arrow is Down, on the trough below the thumb Page Down; a thumb
    dragged away and back to where it was grabbed stays put (the grab point is kept), and one
    dragged past the top is Home."""
    with open(os.path.join(fixtures, 'lines.txt'), 'wb') as f:
        f.write(block_lines(300, lambda i: i % 50 + 1))
    await page.open('?file=lines.txt')
    start = await page.digest()
    await page.press('ArrowDown', 0x28)
    down = await page.digest()
    await page.open('?file=lines.txt')
    await page.press('PageDown', 0x22)
    page_down = await page.digest()

    cell = page.m['cellHeight']
    x = page.css(page.m['width'] - cell // 2)
    bottom = page.m['height']  # no horizontal bar: the lines fit
    arrow_y = page.css(bottom - cell // 2)
    trough_y = page.css(bottom - cell - cell // 2)
    thumb_y = page.css(page.client_top() + cell + cell // 2)

    async def click(y):
        await page.b.mouse('mousePressed', x, y, buttons=1)
        await page.b.mouse('mouseReleased', x, y, buttons=0)
        await page.settle()

    for what, y, want in [('the down arrow', arrow_y, down), ('the trough', trough_y, page_down)]:
        await page.open('?file=lines.txt')
        await click(y)
        await same_picture(page, want, 'a click on %s against the key' % what)

    await page.open('?file=lines.txt')
    await page.b.mouse('mousePressed', x, thumb_y, buttons=1)
    for dy in (20, 60, 120):
        await page.b.mouse('mouseMoved', x, thumb_y + dy, buttons=1)
        await page.settle()
    moved = await page.digest()
    check(moved != start, 'dragging the thumb moved nothing')
    await page.b.mouse('mouseMoved', x, thumb_y, buttons=1)
    await page.b.mouse('mouseReleased', x, thumb_y, buttons=0)
    await page.settle()
    await same_picture(page, start, 'the thumb dragged back to its grab point')

    # Down the file, then the thumb dragged by a point just inside the trough's top: with the
    # grab point kept, the thumb would stand above the trough, so it stops at the top.
    for _ in range(3):
        await page.press('PageDown', 0x22)
    trough_top = page.client_top() + cell
    thumb_top = await page.b.evaluate('kelx.firstPixel(%d, %d, %d, 0x000000)'
                                      % (page.m['width'] - cell // 2, trough_top + 1, bottom - cell))
    check(thumb_top > trough_top + cell, 'the thumb did not move down: at %d' % thumb_top)
    grab_y = page.css(thumb_top + cell // 2)
    await page.b.mouse('mousePressed', x, grab_y, buttons=1)
    await page.b.mouse('mouseMoved', x, (grab_y + page.css(trough_top + 2)) / 2, buttons=1)
    await page.b.mouse('mouseMoved', x, page.css(trough_top + 2), buttons=1)
    await page.b.mouse('mouseReleased', x, page.css(trough_top + 2), buttons=0)
    await page.settle()
    await same_picture(page, start, 'the thumb dragged to the top against the first screen')


async def swipe(page, x0, y0, x1, y1, steps=8):
    """A finger from (x0, y0) to (x1, y1), CSS pixels, in `steps` moves; a tap when they are
    the same point."""
    await page.b.send('Input.dispatchTouchEvent', type='touchStart',
                      touchPoints=[{'x': x0, 'y': y0}])
    for i in range(1, steps + 1 if (x0, y0) != (x1, y1) else 0):
        await page.b.send('Input.dispatchTouchEvent', type='touchMove', touchPoints=[
            {'x': x0 + (x1 - x0) * i / steps, 'y': y0 + (y1 - y0) * i / steps}])
    await page.b.send('Input.dispatchTouchEvent', type='touchEnd', touchPoints=[])
    await page.settle()


async def case_touch(page, fixtures):
    """By touch: a vertical swipe is the wheel in whole lines, one for each cell's height the
    finger travels (up: the view goes down), a horizontal one Right or Left for each eight
    cells' width; a finger on the bar drags the thumb, and one on the caption the window, as
    the mouse does; a tap is a click, on the bar's arrow and on the menu, its item and the
    About box's OK. The page itself neither scrolls nor zooms."""
    with open(os.path.join(fixtures, 'touch.txt'), 'wb') as f:
        f.write(block_lines(300, lambda i: (i * 17) % 200 + 1))
    await page.b.send('Emulation.setTouchEmulationEnabled', enabled=True, maxTouchPoints=1)
    pictures = {}
    for name, keys in [('5 downs', [('ArrowDown', 0x28)] * 5),
                       ('2 downs', [('ArrowDown', 0x28)] * 2),
                       ('2 rights', [('ArrowRight', 0x27)] * 2),
                       ('down', [('ArrowDown', 0x28)])]:
        await page.open('?file=touch.txt')
        for key, vk in keys:
            await page.press(key, vk)
        pictures[name] = await page.digest()
    check(len(set(pictures.values())) == len(pictures), 'the keys gave the same picture twice')
    cell_w, cell_h = page.css(page.m['cellWidth']), page.css(page.m['cellHeight'])
    cx, cy = WIDTH / 3, HEIGHT / 2
    for what, (dx, dy), then, want in [
            ('up 5.5 lines', (0, -5.5 * cell_h), None, '5 downs'),
            ('up 7 lines, back 5', (0, -7.2 * cell_h), (0, 5 * cell_h), '2 downs'),
            ('left 2.5 pages', (-20 * cell_w, 3), None, '2 rights'),
    ]:
        await page.open('?file=touch.txt')
        if then is None:
            await swipe(page, cx, cy, cx + dx, cy + dy)
        else:  # one finger, there and partly back
            await page.b.send('Input.dispatchTouchEvent', type='touchStart',
                              touchPoints=[{'x': cx, 'y': cy}])
            for tx, ty in [(cx + dx * i / 8, cy + dy * i / 8) for i in range(1, 9)] + \
                    [(cx + dx + then[0] * i / 8, cy + dy + then[1] * i / 8) for i in range(1, 9)]:
                await page.b.send('Input.dispatchTouchEvent', type='touchMove',
                                  touchPoints=[{'x': tx, 'y': ty}])
            await page.b.send('Input.dispatchTouchEvent', type='touchEnd', touchPoints=[])
            await page.settle()
        await same_picture(page, pictures[want], 'a swipe %s against %s' % (what, want))

    # On the bar a finger is the mouse's button: the thumb follows it as it does the mouse.
    x = page.css(page.m['width'] - page.m['cellHeight'] // 2)
    thumb_y = page.css(page.client_top() + page.m['cellHeight'] + page.m['cellHeight'] // 2)
    await page.open('?file=touch.txt')
    await page.b.mouse('mousePressed', x, thumb_y, buttons=1)
    for dy in (20, 40, 60):
        await page.b.mouse('mouseMoved', x, thumb_y + dy, buttons=1)
    await page.b.mouse('mouseReleased', x, thumb_y + 60, buttons=0)
    await page.settle()
    dragged = await page.digest()
    await page.open('?file=touch.txt')
    await swipe(page, x, thumb_y, x, thumb_y + 60, steps=3)
    await same_picture(page, dragged, 'the thumb dragged by a finger against the mouse')

    await page.open('?file=touch.txt')
    start = await page.digest()
    check(dragged != start, 'dragging the thumb moved nothing')
    arrow = (page.css(page.m['width'] - page.m['cellHeight'] // 2),
             page.css(page.m['height'] - page.m['cellHeight'] - page.m['cellHeight'] // 2))
    await swipe(page, *arrow, *arrow)
    await same_picture(page, pictures['down'], 'a tap on the down arrow against Down')

    await page.open('?file=touch.txt')
    await page.press('h', 0x48, modifiers=1, code='KeyH')
    await page.press('Enter', 0x0D, text='\r')
    about = await page.digest()
    await page.open('?file=touch.txt')
    u = page.m['unit']
    help_at = (page.css(3 * page.m['cellWidth']), page.css(page.top() + page.menu_height() // 2))
    await swipe(page, *help_at, *help_at)
    check(await page.digest() != start, 'a tap on Help opened no menu')
    item = (page.css(4 * page.m['cellWidth']),
            page.css(page.client_top() + 2 * u + page.m['cellHeight'] // 2))
    await swipe(page, *item, *item)
    await same_picture(page, about, 'About tapped in the menu against Alt+H, Enter')
    ok = await about_ok_face(page)
    check(ok is not None, 'no push button in the About box')
    await swipe(page, page.css(ok[0]), page.css(ok[1] + 2 * u), page.css(ok[0]),
                page.css(ok[1] + 2 * u))
    await same_picture(page, start, 'the window after OK was tapped')
    check(await page.b.evaluate('window.scrollX === 0 && window.scrollY === 0 && '
                                'visualViewport.scale === 1'), 'the page scrolled or zoomed')

    # On the caption of the restored window a finger drags the window, as the mouse does.
    await page.press(' ', 0x20, modifiers=1, code='Space')
    await page.press('r', 0x52, code='KeyR')
    await page.b.poll('kelx.desktop.state === 0 && kelx.idle()', timeout=10)
    box = ('(() => { const r = document.getElementById("screen").getBoundingClientRect();'
           ' return [r.left, r.top, r.width, r.height]; })()')
    left, top, width, height = await page.b.evaluate(box)
    mid = page.css(page.m['border'] + page.m['caption'] // 2)
    await swipe(page, left + width / 2, top + mid, left + width / 2 + 40, top + mid + 30)
    moved = await page.b.evaluate(box)
    check(all(abs(g - w) < 0.01 for g, w in zip(moved, [left + 40, top + 30, width, height])),
          'a finger on the caption moved the window from %r to %r'
          % ([left, top, width, height], moved))


async def case_wheel_and_resize(page, fixtures):
    """A notch of the wheel scrolls as three Downs do; the window follows the browser window's
    size, and after a resize the canvas is what a fresh load at the new size shows."""
    with open(os.path.join(fixtures, 'wheel.txt'), 'wb') as f:
        f.write(block_lines(300, lambda i: (i * 11) % 60 + 1))
    await page.open('?file=wheel.txt')
    for _ in range(3):
        await page.press('ArrowDown', 0x28)
    three_downs = await page.digest()
    await page.open('?file=wheel.txt')
    await page.b.mouse('mouseWheel', WIDTH / 2, HEIGHT / 2, delta_y=100)
    await page.settle()
    await same_picture(page, three_downs, 'a notch of the wheel against three Downs')

    await page.open('?file=wheel.txt')
    await page.b.send('Emulation.setDeviceMetricsOverride', width=600, height=360,
                      deviceScaleFactor=page.scale, mobile=False)
    await page.b.poll('document.getElementById("screen").width === %d' % round(600 * page.scale))
    await page.settle()
    resized = await page.digest()
    check(resized.startswith('%dx%d:' % (round(600 * page.scale), round(360 * page.scale))),
          'the canvas did not follow the window: %s' % resized)
    await page.open('?file=wheel.txt')
    await same_picture(page, resized, 'the resized window against a fresh load at that size')


async def case_close(page, fixtures):
    """Alt+F4 closes the viewer, and so does Close on the system menu (Alt+Space, C): the
    page then says so and offers another file, which opens in a new run."""
    with open(os.path.join(fixtures, 'close.txt'), 'wb') as f:
        f.write(block_lines(50, lambda i: i + 1))
    closed = 'kelx.session.ended && !document.getElementById("closed").hidden'
    await page.open('?file=close.txt')
    await page.b.key('F4', modifiers=1, vk=0x73, code='F4')
    await page.b.poll(closed, timeout=10)
    check(await page.b.evaluate('kelx.session.status') == 0, 'the program ended with a status')

    await page.open('?file=close.txt')
    await page.b.key(' ', modifiers=1, vk=0x20, code='Space')
    await page.settle()
    await page.b.key('c', vk=0x43, code='KeyC', text='c')
    await page.b.poll(closed, timeout=10)

    path = os.path.join(fixtures, 'another.txt')
    with open(path, 'wb') as f:
        f.write(block_lines(50, lambda i: 50 - i))
    want = await page.fresh_digest('?file=another.txt')
    await page.open('?file=close.txt')
    await page.b.key('F4', modifiers=1, vk=0x73, code='F4')
    await page.b.poll(closed, timeout=10)
    await choose(page, path, '#another-file-input')
    check(await page.b.evaluate('document.getElementById("closed").hidden'),
          'the closed notice stays over the new file')
    await same_picture(page, want, 'another file opened after the viewer closed')


async def case_about(page, fixtures):
    """Alt+H then Enter opens the About box (its navy frame is drawn); Enter closes it and the
    canvas is exactly as before. The mouse does the same on the menu bar, the menu and OK."""
    with open(os.path.join(fixtures, 'about.txt'), 'wb') as f:
        f.write(block_lines(100, lambda i: i % 70 + 1))
    await page.open('?file=about.txt')
    before = await page.digest()
    await page.press('h', 0x48, modifiers=1, code='KeyH')
    menu = await page.digest()
    check(menu != before, 'Alt+H opened no menu')
    await page.press('Enter', 0x0D, text='\r')
    navy = await page.b.evaluate('kelx.inkedCells(0, %d, %d, 0x000080).join("")'
                                 % (page.m['height'] // page.m['cellHeight'],
                                    page.m['width'] // page.m['cellWidth']))
    check('#' in navy, 'no About box (no navy frame) after Alt+H, Enter')
    about = await page.digest()
    await page.press('Enter', 0x0D, text='\r')
    await same_picture(page, before, 'the window after the About box closed')

    # The same by the mouse: Help on the menu bar, its About item, then the box's OK button
    # (the first run of silver three cells long, from the top down: the button's face).
    cell_w, cell_h, u = page.m['cellWidth'], page.m['cellHeight'], page.m['unit']
    bar_y = page.css(page.top() + page.menu_height() // 2)
    await click(page, page.css(3 * cell_w), bar_y)
    # Opened by the mouse, the menu shows no item chosen yet (Alt+H chooses the first).
    check(await page.digest() not in (before, menu), 'a click on Help opened no menu')
    item_y = page.css(page.client_top() + 2 * u + cell_h // 2)
    await click(page, page.css(4 * cell_w), item_y)
    await same_picture(page, about, 'About clicked in the menu against Alt+H, Enter')
    ok = await about_ok_face(page)
    check(ok is not None, 'no push button in the About box')
    await check_focus(page, ok)
    await click(page, page.css(ok[0]), page.css(ok[1] + 2 * u))
    await same_picture(page, before, 'the window after OK was clicked')


async def about_ok_face(page):
    """A point on the face of the About box's push button: the middle of the first run of
    three cells' width of the face's grey below the client area's top, or None."""
    return await page.b.evaluate("""(() => {
        const c = document.getElementById('screen');
        const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        for (let y = %d; y < c.height; y++) {
          let run = 0;
          for (let x = 0; x < c.width - %d; x++) {
            const i = (y * c.width + x) * 4;
            run = d[i] === 0xc0 && d[i + 1] === 0xc0 && d[i + 2] === 0xc0 ? run + 1 : 0;
            if (run === %d) return [x - run / 2, y];
          }
        }
        return null; })()""" % (page.client_top(), 2 * page.m['cellHeight'],
                                 3 * page.m['cellWidth']))


async def check_focus(page, face):
    """On the About box's OK button (`face`: a point near the top of its face), the
    focus is a dotted rectangle, and the label's ink lies inside it with at least a pixel of
    face above and below and the dots' sides two lines' widths out from the label's box, so a
    glyph that reaches its advance's edge (the K) keeps clear of them, as in the X window."""
    cell_w, cell_h = page.m['cellWidth'], page.m['cellHeight']
    got = await page.b.evaluate("""(() => {
        const c = document.getElementById('screen');
        const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        const x0 = Math.max(0, %d), x1 = Math.min(c.width, %d);
        const y0 = Math.max(0, %d), y1 = Math.min(c.height, %d);
        const at = (x, y) => { const i = (y * c.width + x) * 4;
                               return (d[i] << 16) | (d[i + 1] << 8) | d[i + 2]; };
        const dotted = [];  // [row, its first dot]
        for (let y = y0; y < y1; y++)
          for (let x = x0; x + 4 < x1; x++)
            if ([0, 1, 2, 3, 4].every((k) => at(x + k, y) === (k %% 2 ? 0xc0c0c0 : 0))) {
              dotted.push([y, x]);
              break;
            }
        if (dotted.length < 2) return null;
        const top = dotted[0][0], bottom = dotted[dotted.length - 1][0];
        // The top row's dots run on over face and dot alike; a corner may be face, so the
        // sides are the first and last dots of the top two rows.
        let left = dotted[0][1], right = left;
        for (let x = left; x < x1 && (at(x, top) === 0 || at(x, top) === 0xc0c0c0); x++)
          if (at(x, top) === 0) right = x;
        if (at(left - 1, top + 1) === 0) left--;
        if (at(right + 1, top + 1) === 0) right++;
        let ink = null;
        for (let y = top + 1; y < bottom; y++)
          for (let x = left + 1; x < right; x++)
            if (at(x, y) !== 0xc0c0c0) {
              ink = ink || [x, y, x, y];
              ink = [Math.min(ink[0], x), Math.min(ink[1], y), Math.max(ink[2], x),
                     Math.max(ink[3], y)];
            }
        return { focus: [left, top, right, bottom], ink: ink }; })()"""
        % (face[0] - 4 * cell_w, face[0] + 4 * cell_w, face[1] - cell_h // 2,
           face[1] + 3 * cell_h))
    check(got is not None, 'no dotted focus rectangle on the OK button')
    left, top, right, bottom = got['focus']
    check(got['ink'] is not None, 'no label inside the focus rectangle')
    ix0, iy0, ix1, iy1 = got['ink']
    u = page.m['unit']
    check(ix0 - left >= 2 * u and right - ix1 >= 2 * u and iy0 >= top + 2 and iy1 <= bottom - 2,
          'the label\'s ink (%d,%d to %d,%d) touches the focus rectangle (%d,%d to %d,%d)'
          % (ix0, iy0, ix1, iy1, left, top, right, bottom))


async def click(page, x, y):
    await page.b.mouse('mousePressed', x, y, buttons=1)
    await page.b.mouse('mouseReleased', x, y, buttons=0)
    await page.settle()


async def case_file_input(page, fixtures):
    """A file chosen through the file input, or dropped on the page (over another one being
    viewed), shows as the same file named in the address."""
    path = os.path.join(fixtures, 'chosen.txt')
    with open(path, 'wb') as f:
        f.write(block_lines(120, lambda i: (i * 3) % 40 + 1))
    want = await page.fresh_digest('?file=chosen.txt')
    await page.open('')
    await choose(page, path)
    await same_picture(page, want, 'the chosen file against the same file named in the address')

    with open(os.path.join(fixtures, 'before.txt'), 'wb') as f:
        f.write(block_lines(80, lambda i: 70 - i % 60))
    await page.open('?file=before.txt')
    data = {'items': [], 'files': [path], 'dragOperationsMask': 1}
    for kind in ('dragEnter', 'dragOver', 'drop'):
        await page.b.send('Input.dispatchDragEvent', type=kind, x=WIDTH / 2, y=HEIGHT / 2,
                          data=data)
    await page.b.poll('kelx.session.files.size > 0 && kelx.session.presents > 0')
    await page.settle()
    await same_picture(page, want, 'the dropped file against the same file named in the address')


async def choose(page, path, selector='#file-input'):
    document = await page.b.send('DOM.getDocument')
    node = await page.b.send('DOM.querySelector', nodeId=document['root']['nodeId'],
                             selector=selector)
    await page.b.send('DOM.setFileInputFiles', files=[path], nodeId=node['nodeId'])
    await page.b.poll('kelx.session && kelx.session.files.size > 0 && !kelx.session.ended')
    await page.settle(timeout=120)


async def case_large_file(page, fixtures):
    """A 200 MB file: its first screen shows (as that of its first megabyte, whose lines fill
    the line table just as well), and the program's memory stays under 32 MB."""
    line = b'%07d ' + bytes([BLOCK]) * 12 + b'\n'
    chunk = b''.join(line % i for i in range(50000))  # 1 MB: 50,000 lines
    small = os.path.join(fixtures, 'first.txt')
    with open(small, 'wb') as f:
        f.write(chunk)
    big = os.path.join(fixtures, 'big.txt')
    with open(big, 'wb') as f:
        for _ in range(200_000_000 // len(chunk) + 1):  # just over 200 MB
            f.write(chunk)
    want = await page.fresh_digest('?file=first.txt')
    await page.open('')
    await choose(page, big)
    await same_picture(page, want, 'the first screen of the 200 MB file')
    memory = await page.b.evaluate('kelx.memoryBytes()')
    check(0 < memory < 32 << 20, 'the program holds %d bytes of memory' % memory)
    await page.press('End', 0x23)
    after_end = await page.b.evaluate('kelx.memoryBytes()')
    check(0 < after_end < 32 << 20, 'after End the program holds %d bytes of memory' % after_end)
    print('%d bytes chosen; the program holds %d bytes of memory, %d after End'
          % (os.path.getsize(big), memory, after_end))


async def case_frame(page, fixtures):
    """The window on the page as on a screen: it opens maximized; its caption's buttons
    restore, maximize and minimize it, a caption drag moves it and a drag of its sizing border
    sizes it, always within the page; the icon gives it back; the system menu does the same by
    keys. After each new size the program has painted the whole window (its picture is that of
    a whole repaint)."""
    with open(os.path.join(fixtures, 'lines.txt'), 'wb') as f:
        f.write(block_lines(300, lambda i: i % 50 + 1))
    await page.open('?file=lines.txt')
    m, px = page.m, page.css
    caption, border, button = m['caption'], m['border'], m['caption']
    MAXIMIZED, NORMAL, MINIMIZED = 1, 0, 2

    async def box():
        return await page.b.evaluate("""(() => { const r = document.getElementById('screen')
            .getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; })()""")

    async def state(want, what):
        got = await page.b.poll('kelx.desktop.state === %d && kelx.idle()' % want, timeout=10) \
            and await page.b.evaluate('kelx.desktop.state')
        check(got == want, '%s: the window\'s state is %r' % (what, got))
        await page.settle()

    async def whole(what):
        """The picture is the program's whole repaint of the window at its size."""
        shown = await page.digest()
        await page.b.evaluate('kelx.repaint()')
        await page.settle()
        await same_picture(page, shown, what + ': the picture against a whole repaint')

    async def check_border():
        """The sizing border all round: a band of the face colour between black lines, down
        the middle of each side."""
        pixel = """(([x, y]) => { const d = document.getElementById('screen').getContext('2d')
            .getImageData(x, y, 1, 1).data; return (d[0] << 16) | (d[1] << 8) | d[2]; })"""
        _, _, width, height = await box()
        dw, dh, b = round(width * page.scale), round(height * page.scale), border
        for name, points in [
                ('left', [(0, dh // 2), (b // 2, dh // 2), (b - 1, dh // 2)]),
                ('top', [(dw // 2, 0), (dw // 2, b // 2), (dw // 2, b - 1)]),
                ('right', [(dw - 1, dh // 2), (dw - 1 - b // 2, dh // 2), (dw - b, dh // 2)]),
                ('bottom', [(dw // 2, dh - 1), (dw // 2, dh - 1 - b // 2), (dw // 2, dh - b)])]:
            got = [await page.b.evaluate('%s([%d, %d])' % (pixel, x, y)) for x, y in points]
            check(got == [0, 0xC0C0C0, 0],
                  'the %s side of the border: %s' % (name, [hex(g) for g in got]))

    async def drag(x, y, dx, dy):
        await page.b.mouse('mousePressed', x, y, buttons=1)
        for i in range(1, 5):
            await page.b.mouse('mouseMoved', x + dx * i / 4, y + dy * i / 4, buttons=1)
        await page.b.mouse('mouseReleased', x + dx, y + dy, buttons=0)
        await page.settle()

    async def menu_key(key, vk, code):
        """Alt+Space, then the item's mnemonic."""
        await page.press(' ', 0x20, modifiers=1, code='Space')
        await page.press(key, vk, code=code)

    # Whether each of the window and its icon takes any room on the page.
    shown = '''[document.getElementById('screen'), document.getElementById('window-icon')]
               .map((e) => e.getClientRects().length > 0)'''
    check(await page.b.evaluate('kelx.desktop.state') == MAXIMIZED, 'the window opens not maximized')
    check(await page.b.evaluate(shown) == [True, False], 'the window, or its icon, does not show')
    check(await box() == [0, 0, WIDTH, HEIGHT], 'the maximized window does not fill the page')
    first = await page.digest()

    # Restore (the rightmost button of a maximized caption): three quarters of the page, in
    # its middle.
    await click(page, px(m['width'] - button // 2), px(caption // 2))
    await state(NORMAL, 'restore')
    left, top, width, height = await box()
    pw, ph = m['width'], m['height']
    half_up = lambda v: int(v + 0.5)  # as the page rounds
    w, h = half_up(pw * 3 / 4), half_up(ph * 3 / 4)
    want = [px(half_up((pw - w) / 2)), px(half_up((ph - h) / 2)), px(w), px(h)]
    check([left, top, width, height] == want,
          'the restored window is at %r, not %r' % ([left, top, width, height], want))
    await whole('restored')
    await check_border()
    # Over the sizing border the pointer is the sizing arrow of its side or corner.
    for x, y, want in [(left + width - px(border) / 2, top + height / 2, 'ew-resize'),
                       (left + width / 2, top + height - px(border) / 2, 'ns-resize'),
                       (left + px(border) / 2, top + px(border) / 2, 'nwse-resize'),
                       (left + width / 2, top + height / 2, 'default')]:
        await page.b.mouse('mouseMoved', x, y)
        await page.settle()
        got = await page.b.evaluate('document.getElementById("screen").style.cursor')
        check(got == want, 'the cursor at %r is %r, not %r' % ((x, y), got, want))

    # A caption drag moves it, its size kept; past the page's edge it stops at the edge.
    mid = px(border + caption // 2)
    await drag(left + width / 2, top + mid, 40, 30)
    check(await box() == [left + 40, top + 30, width, height], 'the caption drag: %r' % await box())
    # A click at once where the drag ended is no double-click with the drag's press: the
    # window stays as it is.
    await click(page, left + 40 + width / 2, top + 30 + mid)
    check(await page.b.evaluate('kelx.desktop.state') == NORMAL and
          await box() == [left + 40, top + 30, width, height], 'a click after a drag: %r' % await box())
    # (From another point of the caption: a press where the click was, so soon, would make
    # the caption's double-click with it.)
    await drag(left + 40 + width / 3, top + 30 + mid, -1000, 0)
    check(await box() == [0, top + 30, width, height], 'dragged past the left: %r' % await box())
    # The right side of the sizing border sizes the window, up to the page's edge.
    await drag(width - px(border) / 2, top + 30 + height / 2, 50, 0)
    check(await box() == [0, top + 30, width + 50, height], 'the border drag: %r' % await box())
    check(await page.b.evaluate('document.getElementById("screen").width') ==
          round((width + 50) * page.scale), 'the canvas is not the window\'s size')
    await whole('sized')
    await drag(width + 50 - px(border) / 2, top + 30 + height / 2, 1000, 0)
    check(await box() == [0, top + 30, WIDTH, height], 'sized past the right: %r' % await box())
    sized = await box()

    # Maximize (the rightmost button now) fills the page again, and restore gives the place back.
    await click(page, px(m['width'] * 1.0) - px(border + button // 2), sized[1] + mid)
    await state(MAXIMIZED, 'maximize')
    check(await box() == [0, 0, WIDTH, HEIGHT], 'maximized: %r' % await box())
    await same_picture(page, first, 'maximized again against the first picture')

    # Minimize (left of it): the window goes, the icon with the title stands on the page, and
    # a click on it gives the window back as it was.
    await click(page, px(m['width'] - button - button // 2), px(caption // 2))
    await state(MINIMIZED, 'minimize')
    icon = await page.b.evaluate("""(() => { const i = document.getElementById('window-icon');
        const c = i.querySelector('canvas'), d = c.getContext('2d')
            .getImageData(0, 0, c.width, c.height).data, colours = new Set();
        for (let k = 0; k < d.length; k += 4) colours.add(d.slice(k, k + 4).join());
        return [i.hidden, document.getElementById('screen').hidden, i.textContent,
                colours.size]; })()""")
    check(icon[:3] == [False, True, 'Kelvane Viewer'] and icon[3] > 2,
          'the minimized window: icon hidden, window hidden, title, colours: %r' % icon)
    check(await page.b.evaluate(shown) == [False, True], 'minimized, the window, or no icon, shows')
    rect = await page.b.evaluate("""(() => { const r = document.getElementById('window-icon')
        .getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()""")
    await click(page, *rect)
    await state(MAXIMIZED, 'the icon clicked')
    check(await page.b.evaluate(shown) == [True, False], 'back from the icon, the icon stays')
    await same_picture(page, first, 'back from the icon against the first picture')

    # By keys: Restore (to the page's width, as sized above), Size (the left side in), Move
    # (a step left, one down), Minimize, and Enter on the icon.
    async def keys(*steps):
        for key, vk in steps + (('Enter', 0x0D),):
            await page.press(key, vk, text='\r' if key == 'Enter' else '')

    await menu_key('r', 0x52, 'KeyR')
    await state(NORMAL, 'Alt+Space, R')
    placed = await box()
    check(placed == sized, 'restored by keys to %r, not %r' % (placed, sized))
    await whole('restored by keys')
    await check_border()
    await menu_key('s', 0x53, 'KeyS')
    await keys(('ArrowLeft', 0x25), ('ArrowRight', 0x27), ('ArrowRight', 0x27))
    narrowed = await box()
    check(narrowed[0] > placed[0] and narrowed[0] + narrowed[2] == placed[0] + placed[2] and
          narrowed[1::2] == placed[1::2], 'keyboard Size: from %r to %r' % (placed, narrowed))
    await whole('sized by keys')
    await menu_key('m', 0x4D, 'KeyM')
    await keys(('ArrowLeft', 0x25), ('ArrowDown', 0x28))
    sized = await box()
    check(sized[0] < narrowed[0] and sized[1] > narrowed[1] and sized[2:] == narrowed[2:],
          'keyboard Move: from %r to %r' % (narrowed, sized))
    await menu_key('n', 0x4E, 'KeyN')
    await state(MINIMIZED, 'Alt+Space, N')
    await page.b.key('Enter', vk=0x0D, text='\r')
    await state(NORMAL, 'Enter on the icon')
    check(await box() == sized, 'back from the icon: %r, not %r' % (await box(), sized))

    # A double-click on the caption maximizes the window, another restores it.
    async def double_click(x, y):
        for _ in range(2):
            await page.b.mouse('mousePressed', x, y, buttons=1)
            await page.b.mouse('mouseReleased', x, y, buttons=0)
    await double_click(sized[0] + sized[2] / 2, sized[1] + mid)
    await state(MAXIMIZED, 'a double-click on the caption')
    await double_click(WIDTH / 2, px(caption // 2))
    await state(NORMAL, 'a double-click on the maximized caption')
    check(await box() == sized, 'restored by a double-click to %r, not %r' % (await box(), sized))

    # A smaller page keeps the restored window inside it, as large as still fits.
    await page.b.send('Emulation.setDeviceMetricsOverride', width=500, height=300,
                      deviceScaleFactor=page.scale, mobile=False)
    await page.b.poll('document.getElementById("screen").getBoundingClientRect().right <= 500',
                      timeout=10)
    await page.settle()
    left, top, width, height = await box()
    check(left >= 0 and top >= 0 and left + width <= 500 and top + height <= 300 and
          width == min(sized[2], 500) and height == min(sized[3], 300),
          'on a smaller page the window is at %r (it was at %r)' % ([left, top, width, height], sized))
    await whole('on a smaller page')


CASES = {name[len('case_'):]: f for name, f in globals().items() if name.startswith('case_')}


async def run(build, case, scale):
    fixtures = tempfile.mkdtemp(prefix='kelx-web-')
    server = Server(build, fixtures)
    try:
        async with Browser(chromium(), WIDTH, HEIGHT, scale) as browser:
            page = Page(browser, server, fixtures)
            page.scale = scale
            await CASES[case](page, fixtures)
            check(not browser.problems, 'console errors: %s' % browser.problems)
        shutil.rmtree(fixtures)
    finally:
        server.close()


async def time_first_screen(build, path, runs):
    """The page's first screen of `path` (its performance mark) beside Chromium's own view of
    the same file as plain text (its first contentful paint), both from the start of their
    navigation, alternately in one browser, with no HTTP cache and no service worker: every
    load fetches everything, as a first visit does."""
    fixtures = tempfile.mkdtemp(prefix='kelx-web-')
    shutil.copy(path, os.path.join(fixtures, 'timed.txt'))
    server = Server(build, fixtures)
    page, plain = [], []
    try:
        async with Browser(chromium(), WIDTH, HEIGHT, 1) as browser:
            await browser.send('Network.enable')
            await browser.send('Network.setCacheDisabled', cacheDisabled=True)
            await browser.send('Network.setBypassServiceWorker', bypass=True)
            for _ in range(runs):
                await browser.navigate(server.base + 'timed.txt')
                plain.append(await browser.poll(
                    "(performance.getEntriesByName('first-contentful-paint')[0] || {}).startTime",
                    timeout=120))
                await browser.navigate(server.base + 'index.html?file=timed.txt')
                page.append(await browser.poll(
                    "(performance.getEntriesByName('kelx-first-screen')[0] || {}).startTime",
                    timeout=120))
    finally:
        server.close()
        shutil.rmtree(fixtures)
    median = lambda xs: sorted(xs)[len(xs) // 2]
    print('%s (%d bytes), %d loads each, ms from the start of the navigation:'
          % (path, os.path.getsize(path), runs))
    print('  the page\'s first screen:   median %.1f  (%s)'
          % (median(page), ' '.join('%.1f' % t for t in page)))
    print('  plain text, first paint:   median %.1f  (%s)'
          % (median(plain), ' '.join('%.1f' % t for t in plain)))


async def screenshot(build, path, out, alt_h, restored, size, scale):
    """The page on `path` in a window of `size` CSS pixels (800 x 500 unless told) at a device
    pixel ratio of `scale`, the window restored (Alt+Space, R) and the Help menu open if asked,
    as a PNG of its device pixels."""
    import base64
    width, height = size
    fixtures = tempfile.mkdtemp(prefix='kelx-web-')
    shutil.copy(path, os.path.join(fixtures, 'shown.txt'))
    server = Server(build, fixtures)
    try:
        async with Browser(chromium(), width, height, scale) as browser:
            page = Page(browser, server, fixtures)
            await page.open('?file=shown.txt')
            if restored:
                await page.press(' ', 0x20, modifiers=1, code='Space')
                await page.press('r', 0x52, code='KeyR')
            if alt_h:
                await page.press('h', 0x48, modifiers=1, code='KeyH')
            shot = await browser.send('Page.captureScreenshot', format='png')
            with open(out, 'wb') as f:
                f.write(base64.b64decode(shot['data']))
    finally:
        server.close()
        shutil.rmtree(fixtures)


def chromium():
    return shutil.which('chromium') or shutil.which('chromium-browser')


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('build')
    parser.add_argument('case', nargs='?', choices=sorted(CASES))
    parser.add_argument('--scale', type=float, default=1)
    parser.add_argument('--time', metavar='FILE')
    parser.add_argument('--runs', type=int, default=9, help='with --time: loads of each')
    parser.add_argument('--screenshot', nargs=2, metavar=('FILE', 'OUT.png'))
    parser.add_argument('--help-menu', action='store_true', help='with --screenshot: Alt+H')
    parser.add_argument('--size', default='%dx%d' % (WIDTH, HEIGHT),
                        help='with --screenshot: the window in CSS pixels, WxH')
    parser.add_argument('--restored', action='store_true',
                        help='with --screenshot: the window restored, on the page')
    args = parser.parse_args()
    if not chromium():
        print('chromium is not installed: skipped')
        return 77
    if args.time:
        asyncio.run(time_first_screen(args.build, args.time, args.runs))
        return 0
    if args.screenshot:
        size = tuple(int(n) for n in args.size.split('x'))
        asyncio.run(screenshot(args.build, *args.screenshot, args.help_menu, args.restored, size,
                               args.scale))
        return 0
    try:
        asyncio.run(asyncio.wait_for(run(args.build, args.case, args.scale), 240))
    except Failure as failure:
        print('FAILED: %s' % failure)
        return 1
    print('passed')
    return 0


if __name__ == '__main__':
    sys.exit(main())
