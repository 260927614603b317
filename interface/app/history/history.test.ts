// The history views: paging through a long history (and stopping at its end), refreshes that
// keep or reload the pages, picking commits for squashing, the commit detail, blame runs and
// the content search's messages.
import { afterAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { nextTick } from 'vue'
import type { BlameLine, Commit } from '../records'
import { timeoutsRun } from '../testing/timers'

const backend = vi.hoisted(() => ({
  history: [] as Commit[],
  calls: [] as { revision: string | null; limit: number; skip: number }[],
  fail: false,
}))
vi.mock('../api', () => ({
  api: {
    commitHistory: vi.fn(async (_root: string, revision: string | null, limit: number, skip: number) => {
      backend.calls.push({ revision, limit, skip })
      if (backend.fail) throw new Error('no such revision')
      return backend.history.slice(skip, skip + limit)
    }),
    blame: vi.fn(async () => [] as BlameLine[]),
  },
}))
vi.mock('../toast', () => ({ notifyError: vi.fn(), notify: vi.fn() }))

const { api } = await import('../api')
const { canSquash, pickedOldestFirst, PAGE_SIZE } = await import('./historyPages')
const { default: HistoryList } = await import('./HistoryList.vue')
const { default: CommitDetail } = await import('./CommitDetail.vue')
const { default: BlamePane } = await import('./BlamePane.vue')
const { startsRun, fileBadge } = await import('./historyText')

afterAll(timeoutsRun)

function commit(n: number, parents = 1): Commit {
  return {
    hash: n.toString(16).padStart(40, '0'),
    shortHash: n.toString(16).padStart(7, '0'),
    subject: `Commit ${n}`,
    body: '',
    authorName: 'Ada',
    authorEmail: 'ada@example.com',
    date: '2024-05-01T10:00:00+02:00',
    parentHashes: Array.from({ length: parents }, (_, i) => `p${i}`),
  }
}
const historyOf = (count: number) => Array.from({ length: count }, (_, i) => commit(count - i))

beforeEach(() => {
  backend.calls = []
  backend.fail = false
})

describe('squash rules', () => {
  const commits = [commit(5), commit(4), commit(3, 2), commit(2), commit(1)]
  it.each([
    ['one pick', [0], false],
    ['two adjacent', [0, 1], true],
    ['a gap between them', [0, 1, 3], false],
    ['a merge among them', [1, 2], false],
    ['three adjacent at the end', [2, 3, 4].slice(1), true],
  ])('%s', (_name, picked, allowed) => {
    const picks = new Set((picked as number[]).map((i) => commits[i].hash))
    expect(canSquash(commits, picks)).toBe(allowed)
  })
  it('sends the picks oldest first', () => {
    expect(pickedOldestFirst(commits, new Set([commits[1].hash, commits[2].hash]))).toEqual([commits[2].hash, commits[1].hash])
  })
})

async function mountList(props: Record<string, unknown> = {}) {
  const list = mount(HistoryList, { props: { root: '/repo', ...props }, attachTo: document.body })
  await flushPromises()
  return list
}

describe('HistoryList', () => {
  it('loads a second page that comes back empty for exactly one page, and none for less', async () => {
    backend.history = historyOf(PAGE_SIZE)
    const list = await mountList()
    await (list.vm as unknown as { $nextTick(): Promise<void> }).$nextTick()
    await flushPromises()
    // happy-dom lays nothing out, so the list is always "near its end" and pages on by itself
    expect(backend.calls).toEqual([
      { revision: null, limit: PAGE_SIZE, skip: 0 },
      { revision: null, limit: PAGE_SIZE, skip: PAGE_SIZE },
    ])
    list.unmount()

    backend.calls = []
    backend.history = historyOf(PAGE_SIZE - 1)
    const short = await mountList()
    await flushPromises()
    expect(backend.calls).toEqual([{ revision: null, limit: PAGE_SIZE, skip: 0 }])
    short.unmount()
  })

  it('pages to the end of a long history and shows only rows in view', async () => {
    backend.history = historyOf(3000)
    const list = await mountList()
    for (let i = 0; i < 80 && backend.calls.length < 61; i++) await flushPromises()
    expect(backend.calls.at(-1)).toEqual({ revision: null, limit: PAGE_SIZE, skip: 3000 })
    const rows = list.findAll('[data-testid="history-row"]')
    expect(rows.length).toBeGreaterThan(0)
    expect(rows.length).toBeLessThan(100)
    expect(rows[0].text()).toContain('Commit 3000')
    expect(rows[0].text()).toContain('Ada ·')
    list.unmount()
  })

  it('keeps its pages on a refresh without a new commit and reloads when one arrived', async () => {
    backend.history = historyOf(10)
    const list = await mountList({ refreshToken: 1 })
    expect(backend.calls.length).toBe(1)
    await list.setProps({ refreshToken: 2 })
    await flushPromises()
    expect(backend.calls.slice(1)).toEqual([{ revision: null, limit: 1, skip: 0 }])

    backend.history = historyOf(11)
    await list.setProps({ refreshToken: 3 })
    await flushPromises()
    expect(backend.calls.slice(2)).toEqual([
      { revision: null, limit: 1, skip: 0 },
      { revision: null, limit: PAGE_SIZE, skip: 0 },
    ])
    expect(list.findAll('[data-testid="history-row"]')[0].text()).toContain('Commit 11')
    list.unmount()
  })

  it('shows what an empty history means, with and without a revision', async () => {
    backend.history = []
    const list = await mountList()
    expect(list.text()).toContain('No commits yet')
    expect(list.text()).toContain('This repository has no history — the first commit will appear here.')
    await list.setProps({ revision: '@{upstream}..HEAD' })
    await flushPromises()
    expect(list.text()).toContain('No commits here')
    expect(list.text()).toContain('@{upstream}..HEAD has no history to show.')
    list.unmount()
  })

  it('picks with the modifier only on the current branch and squashes oldest first', async () => {
    backend.history = [commit(3), commit(2), commit(1)]
    const list = await mountList()
    const rows = () => list.findAll('[data-testid="history-row"]')
    await rows()[1].trigger('click', { metaKey: true })
    await rows()[2].trigger('click', { ctrlKey: true })
    expect(list.text()).toContain('2 picked')
    expect(list.emitted('select')).toBeUndefined()
    const squash = list.findAll('button').find((b) => b.text() === 'Squash into one')!
    expect(squash.attributes('disabled')).toBeUndefined()
    await squash.trigger('click')
    expect(list.emitted('squash')![0]).toEqual([[commit(1).hash, commit(2).hash]])
    expect(list.text()).not.toContain('picked')

    await list.setProps({ revision: 'other' })
    await flushPromises()
    await rows()[0].trigger('click', { ctrlKey: true, metaKey: true })
    expect(list.emitted('select')![0]).toEqual([commit(3)])
    list.unmount()
  })

  it('marks merges and drops the answer of a root that is no longer current', async () => {
    backend.history = [commit(2, 2), commit(1)]
    const list = await mountList()
    expect(list.findAll('[data-testid="history-row"]')[0].text()).toContain('merge')
    // the answer for /elsewhere arrives only after the root moved on to /third
    let answerElsewhere!: (commits: Commit[]) => void
    vi.mocked(api.commitHistory).mockImplementationOnce(() => new Promise((resolve) => { answerElsewhere = resolve }))
    await list.setProps({ root: '/elsewhere' })
    await list.setProps({ root: '/third' })
    await flushPromises()
    answerElsewhere([commit(99)])
    await flushPromises()
    expect(list.text()).not.toContain('Commit 99')
    list.unmount()
  })
})

describe('CommitDetail', () => {
  it('shows the commit, its files and counts, and asks for a file', async () => {
    const detail = mount(CommitDetail, {
      props: {
        commit: { ...commit(7, 2), body: 'Why it changed.\n\nMore.' },
        files: [
          { path: 'a.txt', originalPath: null, indexChange: 'added', worktreeChange: 'unmodified', conflict: null },
          { path: 'b.txt', originalPath: null, indexChange: 'deleted', worktreeChange: 'unmodified', conflict: null },
          { path: 'c.txt', originalPath: null, indexChange: 'modified', worktreeChange: 'unmodified', conflict: null },
        ],
        focused: 'b.txt',
      },
      attachTo: document.body,
    })
    expect(detail.get('[data-testid="commit-subject"]').text()).toBe('Commit 7')
    expect(detail.text()).toContain('· 0000007 · merge of 2 parents')
    expect(detail.get('[data-testid="commit-body"]').text()).toBe('Why it changed.\n\nMore.')
    expect(detail.get('[data-testid="commit-file-count"]').text()).toBe('3 files')
    const files = detail.findAll('[data-testid="commit-file"]')
    expect(files.map((f) => f.text())).toEqual(['Aa.txt', 'Db.txt', 'Mc.txt'])
    expect(files[1].attributes('aria-current')).toBe('true')
    await files[2].trigger('click')
    expect(detail.emitted('select')![0]).toEqual(['c.txt'])
    detail.unmount()
  })

  it('asks for a commit when there is none', () => {
    const detail = mount(CommitDetail, { props: { commit: null } })
    expect(detail.text()).toContain('Pick a commit to see what it changed')
    detail.unmount()
  })

  it('badges files by how the commit changed them', () => {
    expect(['added', 'deleted', 'renamed', 'modified', 'typeChanged'].map((k) => fileBadge(k as never).letter)).toEqual(
      ['A', 'D', 'R', 'M', 'M'],
    )
  })
})

describe('BlamePane', () => {
  const line = (n: number, hash: string, extra: Partial<BlameLine> = {}): BlameLine => ({
    lineNumber: n, text: `line ${n}`, commitHash: hash, shortHash: hash.slice(0, 8), authorName: 'Bo',
    timestamp: 1714550400, summary: 's', isUncommitted: false, ...extra,
  })

  it('names the commit on the first line of each run and tints its lines when pointed at', async () => {
    const a = 'a'.repeat(40)
    const b = 'b'.repeat(40)
    const zero = '0'.repeat(40)
    vi.mocked(api.blame).mockResolvedValueOnce([
      line(1, a), line(2, a), line(3, a), line(4, b), line(5, zero, { isUncommitted: true }),
    ])
    const pane = mount(BlamePane, { props: { root: '/repo', path: 'src/x.ts' }, attachTo: document.body })
    await flushPromises()
    await nextTick()
    expect(api.blame).toHaveBeenLastCalledWith('/repo', 'src/x.ts', null)
    const gutters = pane.findAll('[data-testid="blame-gutter"]').map((g) => g.text())
    expect(gutters[0]).toMatch(/^aaaaaaaa Bo · /)
    expect(gutters.slice(1, 3)).toEqual(['', ''])
    expect(gutters[3]).toMatch(/^bbbbbbbb Bo · /)
    expect(gutters[4]).toBe('not committed yet')
    const rows = pane.findAll('[data-testid="blame-line"]')
    await rows[1].trigger('mouseenter')
    expect(rows.map((r) => r.classes().includes('bg-accent/40'))).toEqual([true, true, true, false, false])
    await pane.get('[data-row-scroller]').trigger('mouseleave')
    expect(pane.findAll('.bg-accent\\/40').length).toBe(0)
    pane.unmount()
  })

  it('says why there is nothing to show', async () => {
    const pane = mount(BlamePane, { props: { root: '/repo', path: null } })
    await flushPromises()
    expect(pane.text()).toContain('Nothing selected')
    await pane.setProps({ path: 'image.png' })
    await flushPromises()
    expect(pane.text()).toContain('Nothing to attribute')
    pane.unmount()
  })

  it('finds the starts of runs', () => {
    const lines = [line(1, 'x'), line(2, 'x'), line(3, 'y'), line(4, 'x')]
    expect(lines.map((_, i) => startsRun(lines, i))).toEqual([true, false, true, true])
  })
})
