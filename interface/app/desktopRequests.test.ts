import { reactive } from 'vue'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { invoke } from '../framework/core'

// A stand-in for the desktop web view's message handler. Like the real one, it copies the
// message with the structured clone, and a message it cannot copy never gets an answer.
function installDesktopHandler(): unknown[] {
  const received: unknown[] = []
  ;(globalThis as { webkit?: unknown }).webkit = {
    messageHandlers: {
      velmor: {
        postMessage(message: unknown): Promise<unknown> {
          let copy: unknown
          try {
            copy = structuredClone(message)
          } catch {
            return new Promise(() => {})
          }
          const request = typeof copy === 'string' ? JSON.parse(copy) : copy
          received.push(request)
          return Promise.resolve({ ok: true, value: (request as { args: unknown }).args })
        },
      },
    },
  }
  return received
}

afterEach(() => {
  delete (globalThis as { webkit?: unknown }).webkit
  vi.unstubAllGlobals()
})

describe('desktop requests', () => {
  it('sends reactive arguments as plain values and gets the answer', async () => {
    const received = installDesktopHandler()
    const resolutions = reactive<Record<string, string>>({})
    resolutions['0'] = 'ours'
    const answer = await Promise.race([
      invoke('resolve_conflicts', { root: '/r', path: 'a b.txt', resolutions }),
      new Promise((_, fail) => setTimeout(() => fail('no answer'), 1000)),
    ])
    const expected = { root: '/r', path: 'a b.txt', resolutions: { '0': 'ours' } }
    expect(answer).toEqual(expected)
    expect(received).toEqual([{ cmd: 'resolve_conflicts', args: expected }])
  })

  // A reply through the channel is copied as a value: seconds for a long file's rows.
  it.each(['file_diff', 'file_diff_between', 'commit_file_diff', 'merge_view', 'repository_snapshot', 'blame'])('posts %s, whose answer may be long, to the window\'s scheme', async (cmd) => {
    const received = installDesktopHandler()
    const posted: { url: string; body: string }[] = []
    vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
      posted.push({ url: String(url), body: String(init.body) })
      return new Response(JSON.stringify({ ok: true, value: { answered: cmd } }), { headers: { 'content-type': 'application/json' } })
    })
    const resolutions = reactive<Record<string, string>>({ 0: 'ours' })
    expect(await invoke(cmd, { root: '/r', path: 'a', resolutions })).toEqual({ answered: cmd })
    expect(received).toEqual([])
    expect(posted.map((p) => p.url)).toEqual(['velmor://localhost/__velmor/invoke'])
    expect(JSON.parse(posted[0].body)).toMatchObject({ cmd, args: { root: '/r', path: 'a', resolutions: { 0: 'ours' } } })
  })

  it('rejects arguments that cannot be sent with a text, at once', async () => {
    installDesktopHandler()
    const looped: Record<string, unknown> = {}
    looped.self = looped
    await expect(invoke('merge_view', { looped })).rejects.toMatch(/^The arguments of merge_view cannot be sent: /)
  })
})
