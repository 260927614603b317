import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import type { SetupRun } from './setupRuns'

const backend = await vi.hoisted(async () => (await import('../testing/backend')).fakeBackend({ strict: true }))
vi.mock('../../framework/core', () => backend.core)
const toast = vi.hoisted(() => ({ notify: vi.fn(), notifyError: vi.fn() }))
vi.mock('../toast', () => toast)

const store = await import('./setupRuns')
const { default: SetupLog } = await import('./SetupLog.vue')
const { cleanLine, duration, summary, runs, openRun, flushArrivals, receiveLine, receiveEnd, startSetup, startHook, forgetRun } = store

beforeEach(() => {
  backend.calls.length = 0
  for (const id of Object.keys(runs)) delete runs[id]
  openRun.value = null
  toast.notifyError.mockReset()
})
afterEach(() => vi.useRealTimers())

describe('the log texts', () => {
  it('cleans terminal sequences in order', () => {
    const cases: [string, string][] = [
      ['\x1b[1;32mgreen\x1b[0m', 'green'],
      ['\x1b]0;title\x07after', 'after'],
      ['\x1b]8;;https://x.test\x1b\\link\x1b]8;;\x1b\\', 'link'],
      ['\x1b[?25lhidden cursor\x1b[?25h', 'hidden cursor'],
      ['\x1b[38:5:196mcolon\x1b[m', 'colon'],
      ['keep \x1bMreverse', 'keep reverse'],
      ['lone \x1b', 'lone '],
      ['\x1b[ q space intermediate', ' space intermediate'],
      ['plain [1m text', 'plain [1m text'],
    ]
    for (const [text, clean] of cases) expect(cleanLine(text), JSON.stringify(text)).toBe(clean)
  })

  it('says how long and how it ended', () => {
    const cases: [number, string][] = [[-5, 'less than a second'], [499, 'less than a second'], [500, '1s'], [59_400, '59s'], [59_500, '1m'], [61_000, '1m 1s'], [3_600_000, '60m']]
    for (const [ms, text] of cases) expect(duration(ms)).toBe(text)
    const run = (over: Partial<SetupRun>): SetupRun => ({ lines: [], done: true, failed: false, startedAt: 0, finishedAt: 2000, status: null, ...over })
    expect(summary(run({ done: false }))).toBeNull()
    expect(summary(run({}))).toBe('Finished in 2s')
    expect(summary(run({ finishedAt: null }))).toBe('Finished')
    expect(summary(run({ failed: true, status: 3 }))).toBe('Failed after 2s · exit 3')
    expect(summary(run({ failed: true, status: 0 }))).toBe('Failed after 2s')
    expect(summary(run({ failed: true, status: null, finishedAt: null }))).toBe('Failed')
  })
})

describe('the run store', () => {
  it('starts a setup under the branch and applies its lines and end; lines of unknown runs are dropped', async () => {
    backend.answers = { run_worktree_setup: () => ({ kind: 'failed', status: 2 }) }
    await startSetup('/r', 'feat/x', 'make {branch}')
    expect(backend.calls[0]).toEqual(['run_worktree_setup', { root: '/r', command: 'make {branch}', branch: 'feat/x', path: '', run: 'feat/x' }])
    expect(openRun.value).toBe('feat/x')
    receiveLine({ run: 'feat/x', text: 'one', isError: false })
    receiveLine({ run: 'nobody', text: 'lost', isError: false })
    receiveLine({ run: 'feat/x', text: 'two', isError: true })
    receiveEnd(['feat/x', { kind: 'failed', status: 2 }])
    receiveEnd(['nobody', { kind: 'succeeded' }])
    flushArrivals()
    expect(runs['feat/x']).toMatchObject({ lines: [{ text: 'one', isError: false }, { text: 'two', isError: true }], done: true, failed: true, status: 2 })
    expect(runs.nobody).toBeUndefined()
  })

  it('starts a hook under the worktree path; a refused call leaves the run unfinished', async () => {
    backend.answers = { run_worktree_hook: () => { throw new Error('could not run bash') } }
    await startHook('/r', '/r/worktrees/a', 'a', 'echo', null)
    expect(backend.calls[0][1]).toEqual({ root: '/r', worktree: '/r/worktrees/a', branch: 'a', stored: 'echo', published: null, run: '/r/worktrees/a', facts: { previous: null, url: null, home: null, moved: null } })
    expect(toast.notifyError).toHaveBeenCalled()
    expect(runs['/r/worktrees/a'].done).toBe(false)
    forgetRun('/r/worktrees/a', '')
    expect(openRun.value).toBeNull()
    expect(Object.keys(runs)).toEqual([])
  })

  it('applies a flood of lines once per frame, complete and in order', async () => {
    backend.answers = { run_worktree_hook: () => ({ kind: 'succeeded' }) }
    await startHook('/r', '/w', 'b', 'seq', null)
    const frames: (() => void)[] = []
    vi.stubGlobal('requestAnimationFrame', (apply: () => void) => frames.push(apply))
    for (let i = 1; i <= 100_000; i++) receiveLine({ run: '/w', text: String(i), isError: false })
    receiveEnd(['/w', { kind: 'succeeded' }])
    expect(frames.length).toBe(1)
    expect(runs['/w'].lines.length).toBe(0)
    frames[0]()
    vi.unstubAllGlobals()
    expect(runs['/w'].lines.length).toBe(100_000)
    expect(runs['/w'].lines.every((line, i) => line.text === String(i + 1))).toBe(true)
    expect(runs['/w'].done).toBe(true)
  })
})

describe('SetupLog', () => {
  it('waits, shows cleaned lines with errors muted, then the summary', async () => {
    const run = { lines: [] as { text: string; isError: boolean }[], done: false, failed: false, startedAt: 0, finishedAt: null as number | null, status: null as number | null }
    const wrapper = mount(SetupLog, { props: { run } })
    expect(wrapper.text()).toContain('Waiting for it to say something…')
    const lines = Array.from({ length: 1203 }, (_, i) => ({ text: i === 0 ? '\x1b[31mred\x1b[0m' : `line ${i}`, isError: i === 1 }))
    await wrapper.setProps({ run: { ...run, lines, done: true, failed: true, status: 1, finishedAt: 4000 } })
    await flushPromises()
    const shown = wrapper.findAll('[data-testid="setup-line"]')
    expect(shown.length).toBe(1203)
    expect(shown[0].text()).toBe('red')
    expect(shown[1].classes()).toContain('text-muted-foreground')
    expect(shown[1202].text()).toBe('line 1202')
    expect(wrapper.get('[data-testid="setup-summary"]').text()).toBe('Failed after 4s · exit 1')
    wrapper.unmount()
  })
})
