"""A headless Chromium driven over its DevTools protocol: just what the page's tests need."""

import asyncio
import json
import os
import re
import shutil
import subprocess
import tempfile
import threading
import urllib.request

import websockets


class Browser:
    """One headless Chromium with one page; console messages and uncaught exceptions are
    kept in `problems` (errors) and `messages` (everything)."""

    def __init__(self, chromium, width, height, scale=1):
        self.chromium = chromium
        self.width, self.height, self.scale = width, height, scale
        self.messages = []
        self.problems = []
        self._next_id = 0
        self._waiting = {}

    async def __aenter__(self):
        self._profile = tempfile.mkdtemp(prefix='kelx-chromium-')
        # No GPU, no first-run pages, no background fetches, and /tmp rather than a small
        # /dev/shm (containers), so the browser starts alike on every machine.
        args = [self.chromium, '--headless=new', '--disable-gpu', '--no-first-run',
                '--no-default-browser-check', '--disable-extensions', '--mute-audio',
                '--disable-background-networking', '--disable-component-update',
                '--disable-dev-shm-usage',
                '--remote-debugging-port=0', '--user-data-dir=' + self._profile,
                '--window-size=%d,%d' % (self.width, self.height),
                '--force-device-scale-factor=%s' % self.scale, 'about:blank']
        if os.geteuid() == 0:
            args.insert(1, '--no-sandbox')  # root has no user namespace sandbox to enter
        self._process = subprocess.Popen(args, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.PIPE, text=True)
        port = await asyncio.wait_for(asyncio.to_thread(self._debugging_port), 60)
        targets = json.load(urllib.request.urlopen('http://127.0.0.1:%d/json/list' % port))
        page = next(t for t in targets if t['type'] == 'page')
        self._socket = await websockets.connect(page['webSocketDebuggerUrl'], max_size=None)
        self._reader = asyncio.create_task(self._read())
        await self.send('Runtime.enable')
        await self.send('Log.enable')
        await self.send('Page.enable')
        await self.send('Emulation.setDeviceMetricsOverride', width=self.width,
                        height=self.height, deviceScaleFactor=self.scale, mobile=False)
        return self

    async def __aexit__(self, *exc):
        self._reader.cancel()
        await self._socket.close()
        self._process.terminate()
        try:
            self._process.wait(10)
        except subprocess.TimeoutExpired:
            self._process.kill()
            self._process.wait()
        shutil.rmtree(self._profile, ignore_errors=True)

    def _debugging_port(self):
        for line in self._process.stderr:
            m = re.search(r'DevTools listening on ws://[^:]+:(\d+)/', line)
            if m:
                # Keep draining stderr so the browser never blocks on a full pipe.
                threading.Thread(target=self._process.stderr.read, daemon=True).start()
                return int(m.group(1))
        raise RuntimeError('chromium ended before it listened for DevTools')

    async def _read(self):
        async for text in self._socket:
            message = json.loads(text)
            if 'id' in message:
                future = self._waiting.pop(message['id'], None)
                if future and not future.done():
                    future.set_result(message)
                continue
            method, params = message.get('method'), message.get('params', {})
            if method == 'Runtime.consoleAPICalled':
                text = ' '.join(str(a.get('value', a.get('description', '')))
                                for a in params.get('args', []))
                self.messages.append((params['type'], text))
                if params['type'] in ('error', 'assert'):
                    self.problems.append('console.%s: %s' % (params['type'], text))
            elif method == 'Runtime.exceptionThrown':
                details = params['exceptionDetails']
                text = details.get('exception', {}).get('description', details.get('text'))
                self.problems.append('uncaught: %s' % text)
            elif method == 'Log.entryAdded':
                entry = params['entry']
                self.messages.append((entry['level'], entry['text']))
                if entry['level'] == 'error':
                    self.problems.append('log: %s %s' % (entry['text'], entry.get('url', '')))

    async def send(self, method, **params):
        self._next_id += 1
        future = asyncio.get_running_loop().create_future()
        self._waiting[self._next_id] = future
        await self._socket.send(json.dumps({'id': self._next_id, 'method': method,
                                            'params': params}))
        reply = await asyncio.wait_for(future, 60)
        if 'error' in reply:
            raise RuntimeError('%s: %s' % (method, reply['error']))
        return reply.get('result', {})

    async def evaluate(self, expression):
        result = await self.send('Runtime.evaluate', expression=expression, awaitPromise=True,
                                 returnByValue=True)
        if 'exceptionDetails' in result:
            raise RuntimeError('%s: %s' % (expression, result['exceptionDetails']))
        return result['result'].get('value')

    async def poll(self, expression, timeout=30, interval=0.02):
        """Waits until `expression` is truthy in the page; returns its value."""
        deadline = asyncio.get_running_loop().time() + timeout
        while True:
            value = await self.evaluate(expression)
            if value:
                return value
            if asyncio.get_running_loop().time() > deadline:
                raise TimeoutError('timed out waiting for ' + expression)
            await asyncio.sleep(interval)

    async def navigate(self, url):
        await self.send('Page.navigate', url=url)

    async def key(self, name, modifiers=0, code=None, vk=None, text=''):
        """A key press and release as the keyboard would send it. modifiers: 1 Alt, 2 Ctrl,
        4 Meta, 8 Shift."""
        common = dict(key=name, code=code or name, modifiers=modifiers,
                      windowsVirtualKeyCode=vk or 0, nativeVirtualKeyCode=vk or 0)
        await self.send('Input.dispatchKeyEvent', type='keyDown' if not text else 'keyDown',
                        text=text, **common)
        await self.send('Input.dispatchKeyEvent', type='keyUp', **common)

    async def mouse(self, kind, x, y, button='left', buttons=None, delta_y=0):
        params = dict(type=kind, x=x, y=y)
        if kind == 'mouseWheel':
            params.update(deltaX=0, deltaY=delta_y)
        else:
            params.update(button=button, clickCount=1 if kind != 'mouseMoved' else 0)
            if buttons is not None:
                params['buttons'] = buttons
        await self.send('Input.dispatchMouseEvent', **params)
