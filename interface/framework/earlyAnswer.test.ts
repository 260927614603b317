import fs from 'node:fs'
import nodePath from 'node:path'
import { fileURLToPath } from 'node:url'
import { afterAll, beforeEach, describe, expect, it, vi } from 'vitest'

// The desktop merge window's first script (merge.html) asks for the view before the window's
// modules run and hands the answer's bytes to the answer worker it starts; the window's own first
// ask (through core) is answered by that worker without a second request, whichever comes first.
// A browser's page does the same, with the loopback host's address and token.

const view = (mark: string) => ({
  path: 'a.ts', shape: 'text', chunks: [{ kind: 'conflict' }],
  layout: {
    __columns: 'panes', chunkStarts: [0], chunkHeights: [2],
    ours: { text: `${mark} ours\nsecond`, counts: [2] }, result: { text: '', counts: [0] }, theirs: { text: `${mark} theirs`, counts: [1] },
  },
})

const deflated = async (value: unknown) => {
  const text = JSON.stringify({ ok: true, value })
  const bytes = await new Response(new Blob([text]).stream().pipeThrough(new CompressionStream('deflate'))).arrayBuffer()
  return new Response(bytes, { headers: { 'x-velmor-packed': 'deflate' } })
}

// the worker's side: the answer worker's own module, run with this as its `self`
const scope: { onmessage: ((event: { data: unknown }) => void) | null; postMessage(message: unknown): void } = {
  onmessage: null,
  postMessage: (message) => setTimeout(() => started?.onmessage?.({ data: message })),
}
let started: PageWorker | null = null
const made: string[] = []
class PageWorker {
  onmessage: ((event: { data: unknown }) => void) | null = null
  onerror: (() => void) | null = null
  constructor(url: string | URL) {
    made.push(String(url))
    started = this
  }
  // held, as a worker's are, until its script has run
  private queue: unknown[] = []
  postMessage(message: unknown) {
    this.queue.push(message)
    const deliver = () => {
      if (!scope.onmessage) return void setTimeout(deliver, 1)
      while (this.queue.length > 0) scope.onmessage({ data: this.queue.shift() })
    }
    setTimeout(deliver)
  }
}

const fetched = vi.fn()
vi.stubGlobal('self', scope)
vi.stubGlobal('Worker', PageWorker)
vi.stubGlobal('WebSocket', undefined)
vi.stubGlobal('fetch', fetched)
vi.stubGlobal('webkit', { messageHandlers: { velmor: { postMessage: vi.fn() } } })
afterAll(() => vi.unstubAllGlobals())

const html = fs.readFileSync(nodePath.join(nodePath.dirname(fileURLToPath(import.meta.url)), '..', 'merge.html'), 'utf8')
const firstScript = [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => m[1]).find((s) => s.includes('__ANSWER_WORKER__'))!

const root = '/r'
const path = 'a.ts'
const merge = { hold: JSON.stringify([root, path]) }

// A merge page opened: its first script, then (when asked) the window's code.
async function open(moreQuery = '') {
  vi.resetModules()
  made.length = 0
  started = null
  scope.onmessage = null
  history.replaceState(null, '', `/merge.html?root=${encodeURIComponent(root)}&path=${path}${moreQuery}`)
  new Function(firstScript.replace('__ANSWER_WORKER__', './assets/answerWorker-test.js'))()
  await import('./answerWorker')
  const { invoke } = await import('./core')
  return (resolutions: Record<string, string> = {}) =>
    invoke<{ layout: { ours: { text: string }[]; theirs: { text: string }[] } }>('merge_view', { root, path, resolutions }, { atStart: true, merge })
}

beforeEach(() => fetched.mockReset())

describe('the merge window\'s first view in the desktop window', () => {
  it.each([
    ['the answer is in before the window asks', false],
    ['the window asks before the answer is in', true],
  ])('is asked once: %s', async (_, asksFirst) => {
    let answer: (response: Response) => void = () => {}
    fetched.mockImplementationOnce(() => new Promise((resolve) => { answer = resolve }))
    const ask = await open()
    expect(made).toEqual(['./assets/answerWorker-test.js'])
    if (!asksFirst) {
      answer(await deflated(view('early')))
      await new Promise((resolve) => setTimeout(resolve, 50))
    }
    const shown = ask()
    if (asksFirst) {
      await new Promise((resolve) => setTimeout(resolve, 50))
      answer(await deflated(view('early')))
    }
    const got = await shown
    expect(got.layout.ours[0].text).toBe('early ours')
    expect(got.layout.theirs[0].text).toBe('early theirs')
    expect(fetched).toHaveBeenCalledTimes(1)
    expect(JSON.parse(fetched.mock.calls[0][1].body)).toEqual({ cmd: 'merge_view', args: { root, path, resolutions: {}, __columns: true } })
    // the worker the first script started is the one the window calls
    expect(made).toHaveLength(1)

    // a later ask (a choice) is the window's own
    fetched.mockImplementationOnce(async () => deflated(view('chosen')))
    expect((await ask({ 0: 'ours' })).layout.ours[0].text).toBe('chosen ours')
    expect(fetched).toHaveBeenCalledTimes(2)
  })

  it.each([
    ['its request fails', () => Promise.reject(new TypeError('load failed'))],
    ['its answer is refused', async () => new Response('no', { status: 500 })],
  ])('is asked by the window again when the first script\'s %s', async (_, first) => {
    fetched.mockImplementationOnce(first).mockImplementationOnce(async () => deflated(view('again')))
    const ask = await open()
    expect((await ask()).layout.ours[0].text).toBe('again ours')
    expect(fetched).toHaveBeenCalledTimes(2)
  })
})

describe('the merge window\'s first view in a browser', () => {
  beforeEach(() => vi.stubGlobal('webkit', undefined))

  it('is asked once, by the first script, with the loopback host\'s token', async () => {
    fetched.mockImplementationOnce(async () => new Response(JSON.stringify({ ok: true, value: view('asked') })))
    const ask = await open('&token=secret')
    expect(made).toEqual(['./assets/answerWorker-test.js'])
    expect(fetched).toHaveBeenCalledTimes(1)
    expect(fetched.mock.calls[0][0]).toBe(new URL('/__velmor/invoke', location.href).href)
    expect(fetched.mock.calls[0][1].headers).toEqual({ 'content-type': 'application/json', 'x-velmor-token': 'secret' })
    expect(JSON.parse(fetched.mock.calls[0][1].body)).toEqual({ cmd: 'merge_view', args: { root, path, resolutions: {}, __columns: true } })
    const got = await ask()
    expect(got.layout.ours[0].text).toBe('asked ours')
    expect(got.layout.theirs[0].text).toBe('asked theirs')
    expect(made).toHaveLength(1)
    expect(fetched).toHaveBeenCalledTimes(1)

    // a later ask (a choice) is the window's own
    fetched.mockImplementationOnce(async () => new Response(JSON.stringify({ ok: true, value: view('chosen') })))
    expect((await ask({ 0: 'ours' })).layout.ours[0].text).toBe('chosen ours')
    expect(fetched).toHaveBeenCalledTimes(2)
  })

  it('is asked by the window again when the first script\'s request fails', async () => {
    fetched.mockImplementationOnce(() => Promise.reject(new TypeError('Failed to fetch')))
      .mockImplementationOnce(async () => new Response(JSON.stringify({ ok: true, value: view('again') })))
    const ask = await open()
    expect((await ask()).layout.ours[0].text).toBe('again ours')
    expect(fetched).toHaveBeenCalledTimes(2)
  })
})
