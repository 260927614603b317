import { afterAll, beforeEach, describe, expect, it, vi } from 'vitest'

// The page's start: the window's first snapshot goes out with the page's own fetch, in a browser
// and in the desktop window, and only a large answer's body is read by the answer worker; a merge
// view is the worker's own request.
const posted: Record<string, unknown>[] = []
class FakeWorker {
  onmessage: ((event: { data: unknown }) => void) | null = null
  onerror: (() => void) | null = null
  postMessage(message: Record<string, unknown>) {
    posted.push(message)
    const read = message.stream
      ? new Response(message.stream as ReadableStream).json()
      : message.bytes
        ? readEnvelope(responseOf(message.bytes as ArrayBuffer, message.packed as string | null))
      : Promise.resolve({ ok: true, value: { from: 'the worker\'s own request' } })
    void read.then((envelope) => this.onmessage?.({ data: { id: message.id, envelope } }))
  }
}
const fetched = vi.fn()
vi.stubGlobal('Worker', FakeWorker)
vi.stubGlobal('WebSocket', undefined)
vi.stubGlobal('fetch', fetched)
const { invoke, requestBody } = await import('./core')
const { PACKED_HEADER, readEnvelope, responseOf } = await import('./packedResponse')

afterAll(() => {
  vi.unstubAllGlobals()
})

beforeEach(() => {
  posted.length = 0
  fetched.mockReset()
})

const answering = (value: unknown) => {
  const text = JSON.stringify({ ok: true, value })
  fetched.mockResolvedValue(new Response(text, { headers: { 'content-length': String(text.length) } }))
}

describe('a call at the page\'s start', () => {
  it.each([
    ['a small answer is read on the page', 10, false],
    ['a large answer\'s body is read by the worker', 20_000, true],
  ])('%s', async (_, count, byWorker) => {
    const value = { root: '/r', statuses: Array.from({ length: count }, (_, i) => ({ path: `file${i}` })) }
    answering(value)
    // the page's own work meanwhile runs only while the worker reads: a short answer would wait for it
    const whileRead = vi.fn()
    const answer = await invoke<typeof value>('repository_snapshot', { root: '/r' }, { atStart: true, whileRead })
    expect(whileRead).toHaveBeenCalledTimes(byWorker ? 1 : 0)
    expect(answer.statuses.length).toBe(count)
    expect(answer.statuses[count - 1].path).toBe(`file${count - 1}`)
    expect(fetched).toHaveBeenCalledTimes(1)
    expect(JSON.parse(fetched.mock.calls[0][1].body)).toMatchObject({ cmd: 'repository_snapshot', args: { root: '/r' } })
    expect(posted.map((m) => 'stream' in m)).toEqual(byWorker ? [true] : [])
  })

  it('leaves a merge view\'s request to the worker, which keeps the view', async () => {
    await invoke('merge_view', { root: '/r', path: 'a.ts', resolutions: {} }, { atStart: true, merge: { hold: 'a' } })
    expect(fetched).not.toHaveBeenCalled()
    expect(posted.map((m) => [m.url, m.merge])).toEqual([[new URL('/__velmor/invoke', location.href).href, { hold: 'a' }]])
    expect(JSON.parse(posted[0].body as string)).toMatchObject({ cmd: 'merge_view', args: { root: '/r', path: 'a.ts', __columns: true } })
  })

  it('passes the backend\'s error on', async () => {
    fetched.mockResolvedValue(new Response(JSON.stringify({ ok: false, error: 'not a git repository' })))
    await expect(invoke('repository_snapshot', { root: '/r' }, { atStart: true })).rejects.toBe('not a git repository')
  })

  it('is a call like any other later on: the worker makes the request', async () => {
    expect(await invoke('repository_snapshot', { root: '/r' })).toEqual({ from: 'the worker\'s own request' })
    expect(fetched).not.toHaveBeenCalled()
    expect(posted).toHaveLength(1)
  })

  it('asks for the statuses as columns only when the worker reads the answer', async () => {
    answering({ root: '/r', statuses: [] })
    await invoke('repository_snapshot', { root: '/r' }, { atStart: true })
    expect(JSON.parse(fetched.mock.calls[0][1].body).args).toEqual({ root: '/r' })
    await invoke('repository_snapshot', { root: '/r' })
    expect(JSON.parse(posted[0].body as string).args).toEqual({ root: '/r', __columns: true })
  })
})

// The desktop window's scheme names no length, and deflates a long answer, saying so.
describe('a call in the desktop window', () => {
  const post = vi.fn()
  beforeEach(() => {
    post.mockReset()
    vi.stubGlobal('webkit', { messageHandlers: { velmor: { postMessage: post } } })
  })
  afterAll(() => {
    vi.stubGlobal('webkit', undefined)
  })

  const deflated = async (text: string) =>
    new Response(await new Response(new Blob([text]).stream().pipeThrough(new CompressionStream('deflate'))).arrayBuffer(), { headers: { [PACKED_HEADER]: 'deflate' } })

  it.each([
    ['a small answer is read on the page', 10, false],
    ['a long deflated answer\'s bytes are read by the worker', 20_000, true],
  ])('%s, the request sent by the page itself', async (_, count, byWorker) => {
    const value = { root: '/r', statuses: Array.from({ length: count }, (_, i) => ({ path: `file${i}` })) }
    const text = JSON.stringify({ ok: true, value })
    fetched.mockResolvedValue(byWorker ? await deflated(text) : new Response(text))
    const whileRead = vi.fn()
    const answer = await invoke<typeof value>('repository_snapshot', { root: '/r' }, { atStart: true, whileRead })
    expect(whileRead).toHaveBeenCalledTimes(byWorker ? 1 : 0)
    expect(answer.statuses.length).toBe(count)
    expect(answer.statuses[count - 1].path).toBe(`file${count - 1}`)
    expect(fetched).toHaveBeenCalledTimes(1)
    expect(fetched.mock.calls[0][0]).toBe('velmor://localhost/__velmor/invoke')
    expect(JSON.parse(fetched.mock.calls[0][1].body)).toMatchObject({ cmd: 'repository_snapshot', args: { root: '/r' } })
    expect(posted.map((m) => [m.bytes instanceof ArrayBuffer, m.packed])).toEqual(byWorker ? [[true, 'deflate']] : [])
    expect(post).not.toHaveBeenCalled()
  })

  it('leaves a merge view\'s request to the worker', async () => {
    await invoke('merge_view', { root: '/r', path: 'a.ts', resolutions: {} }, { atStart: true, merge: { hold: 'a' } })
    expect(fetched).not.toHaveBeenCalled()
    expect(posted.map((m) => [m.url, m.merge])).toEqual([['velmor://localhost/__velmor/invoke', { hold: 'a' }]])
  })

  // a worker's request there waits for the page's main thread, drawing the dialog just opened;
  // the answer is asked for as it is, but read either way
  it.each([
    ['a long deflated answer', 20_000, 'deflate'],
    ['an answer as it is', 3, null],
  ])('asks for the tags from the page later on too, as columns; %s is read by the worker', async (_, count, packed) => {
    const text = JSON.stringify({ ok: true, value: { count } })
    fetched.mockResolvedValue(packed ? await deflated(text.padEnd(count, ' ')) : new Response(text))
    expect(await invoke('tags', { root: '/r' })).toEqual({ count })
    expect(fetched.mock.calls.map(([url, init]) => [url, JSON.parse(init.body).args])).toEqual([
      ['velmor://localhost/__velmor/invoke', { root: '/r', __columns: true, __short_hashes: true, __plain: true }],
    ])
    expect(posted.map((m) => [m.bytes instanceof ArrayBuffer, m.packed])).toEqual([[true, packed]])
    expect(post).not.toHaveBeenCalled()
  })
})

describe('a request\'s text', () => {
  it.each([
    ['short arguments', { root: '/r', paths: ['a', 'b'], staged: true }],
    ['a long list of odd paths', { root: '/r', paths: Array.from({ length: 3000 }, (_, i) => `d${i % 7}/x "${i}" \\ \t\n ü \u{1F600} \uD800.ts`) }],
    ['a long list of anything', { root: null, items: Array.from({ length: 1500 }, (_, i) => [i, null, undefined, { i }][i % 4]), skipped: undefined }],
  ])('is JSON.stringify\'s for %s', (_, args) => {
    const { page, window } = JSON.parse(requestBody('stage', {}))
    expect(requestBody('stage', args)).toBe(JSON.stringify({ page, window, cmd: 'stage', args }))
  })
})
