import { beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import type { FileStatus } from '../records'

const backend = await vi.hoisted(async () => (await import('../testing/backend')).fakeBackend())
vi.mock('../../framework/core', () => backend.core)
vi.mock('../../framework/event', () => ({ listen: async () => () => {} }))
vi.mock('vue-sonner', () => ({ toast: Object.assign(vi.fn(), { error: vi.fn(), warning: vi.fn() }) }))

const staged: FileStatus = { path: 'a.txt', originalPath: null, indexChange: 'modified', worktreeChange: 'unmodified', conflict: null }

async function load() {
  localStorage.setItem('kelvrin.repositories', JSON.stringify({ roots: ['/r'], current: '/r' }))
  const { shellStore } = await import('../shell/shellStore')
  const { changesStore } = await import('./changesStore')
  await shellStore.refresh()
  await nextTick()
  return changesStore
}

const sent = backend.sent

beforeEach(() => {
  vi.resetModules()
  localStorage.clear()
  backend.calls.length = 0
  backend.answers = {
    repository_snapshot: () => ({
      root: '/r', branch: 'main', statuses: [staged], isMerging: false, isRebasing: false, stopped: null,
      stashCount: 0, branchCount: 1, worktreeCount: 1, isBare: false, emptyPick: false,
    }),
    sync_state: () => ({ upstream: 'origin/main', ahead: 0, behind: 0 }),
    pending_work: () => [],
  }
})

describe('Unstage All', () => {
  it('names the snapshot\'s staged paths by the number the backend holds them under, and sends them when it no longer does', async () => {
    const store = await load()
    backend.answers.unstage = () => null
    await store.setStaged(['a.txt'], false, '/r', 7)
    expect(sent('unstage')).toEqual([{ root: '/r', paths: [], __stagedOf: 7 }])

    backend.calls.length = 0
    backend.answers.unstage = (args) => {
      if (args.__stagedOf !== undefined) throw 'the staged paths named are no longer held'
      return null
    }
    await store.setStaged(['a.txt'], false, '/r', 8)
    expect(sent('unstage')).toEqual([{ root: '/r', paths: [], __stagedOf: 8 }, { root: '/r', paths: ['a.txt'] }])

    backend.calls.length = 0
    await store.setStaged(['a.txt'], false, '/r')
    expect(sent('unstage')).toEqual([{ root: '/r', paths: ['a.txt'] }])

    // named by number, the paths are gathered once the request is out
    backend.calls.length = 0
    backend.answers.unstage = () => null
    let sentBeforeGathering: unknown[] | null = null
    await store.setStaged(() => {
      sentBeforeGathering = sent('unstage')
      return ['a.txt']
    }, false, '/r', 9)
    expect(sentBeforeGathering).toEqual([{ root: '/r', paths: [], __stagedOf: 9 }])
  })
})

describe('committing', () => {
  it('sends the message and exactly the co-authors typed, and does not push when asked not to', async () => {
    const store = await load()
    store.summary.value = 'Fix'
    store.description.value = 'Why.'
    store.showCoAuthors(true)
    store.coAuthors.value = ' Ada <ada@example.com> \n\n  Bob <bob@example.com>  '
    await store.commit(false)
    expect(sent('commit')).toEqual([{ root: '/r', message: 'Fix\n\nWhy.', coAuthors: ['Ada <ada@example.com>', 'Bob <bob@example.com>'] }])
    expect(sent('push')).toEqual([])
    expect([store.summary.value, store.coAuthors.value, store.coAuthorsShown.value]).toEqual(['', '', false])
  })

  it('gives a refused amend back whole, co-authors shown, and stays amending for the retry', async () => {
    const store = await load()
    backend.answers.last_commit_message = () => 'Old\n\nOld body'
    await store.setAmend(true)
    expect([store.summary.value, store.description.value]).toEqual(['Old', 'Old body'])
    store.showCoAuthors(true)
    store.coAuthors.value = 'Ada <ada@example.com>'
    backend.answers.amend_commit = () => { throw 'the commit-msg hook refused' }
    await store.commit(false)
    expect([store.summary.value, store.description.value, store.coAuthors.value, store.coAuthorsShown.value, store.amend.value])
      .toEqual(['Old', 'Old body', 'Ada <ada@example.com>', true, true])
    expect(store.committing.value.size).toBe(0)

    backend.answers.amend_commit = () => null
    await store.commit(true)
    expect(sent('amend_commit')).toHaveLength(2)
    expect(sent('commit')).toEqual([])
    expect(store.amend.value).toBe(false)
    expect(sent('push')).toEqual([{ root: '/r', forceWithLease: true }])
  })
})

describe('the focused file\'s diff', () => {
  it('reads it again once, after the read under way is shown, for refreshes that come meanwhile', async () => {
    const store = await load()
    const { shellStore } = await import('../shell/shellStore')
    const pending: ((diff: unknown) => void)[] = []
    const diffOf = (mark: number) => ({ path: 'a.txt', rows: [], collapsed: [[0, mark]], isBinary: false })
    backend.answers.file_diff = () => new Promise((resolve) => pending.push(resolve))
    shellStore.focus.value = { path: 'a.txt', section: '/r' }
    while (sent('file_diff').length === 0) await new Promise((resolve) => setTimeout(resolve, 0))
    await shellStore.refresh()
    await shellStore.refresh()
    await new Promise((resolve) => setTimeout(resolve, 0))
    expect(sent('file_diff'), 'refreshes while the first read runs').toHaveLength(1)

    pending[0](diffOf(1))
    while (sent('file_diff').length < 2) await new Promise((resolve) => setTimeout(resolve, 0))
    expect(store.diff.value?.collapsed).toEqual([[0, 1]])
    pending[1](diffOf(2))
    await new Promise((resolve) => setTimeout(resolve, 0))
    expect(store.diff.value?.collapsed, 'the read after the refreshes').toEqual([[0, 2]])
    expect(sent('file_diff')).toHaveLength(2)
  })

  it('reads another file at once when the focus moves while a read is under way', async () => {
    const snapshot = backend.answers.repository_snapshot
    backend.answers.repository_snapshot = (args) => {
      const answer = snapshot(args) as { statuses: FileStatus[] }
      return { ...answer, statuses: [...answer.statuses, { ...staged, path: 'b.txt' }] }
    }
    const store = await load()
    const { shellStore } = await import('../shell/shellStore')
    let first!: (diff: unknown) => void
    backend.answers.file_diff = (args) => args.path === 'a.txt'
      ? new Promise((resolve) => { first = resolve })
      : { path: 'b.txt', rows: [], collapsed: [], isBinary: false }
    shellStore.focus.value = { path: 'a.txt', section: '/r' }
    while (sent('file_diff').length === 0) await new Promise((resolve) => setTimeout(resolve, 0))
    shellStore.focus.value = { path: 'b.txt', section: '/r' }
    while (store.diff.value?.path !== 'b.txt') await new Promise((resolve) => setTimeout(resolve, 0))
    first({ path: 'a.txt', rows: [], collapsed: [], isBinary: false })
    await new Promise((resolve) => setTimeout(resolve, 0))
    expect(store.diff.value?.path, 'the late answer for the file left').toBe('b.txt')
    expect(sent('file_diff').map((args) => (args as { path: string }).path)).toEqual(['a.txt', 'b.txt'])
  })
})

describe('lines of the focused file', () => {
  it('reads the file diff once after lines are unstaged or discarded, not also with the refresh', async () => {
    const store = await load()
    const { shellStore } = await import('../shell/shellStore')
    backend.answers.file_diff = () => ({ path: 'a.txt', rows: [], collapsed: [], isBinary: false })
    shellStore.focus.value = { path: 'a.txt', section: '/r' }
    await new Promise((resolve) => setTimeout(resolve, 0))
    backend.calls.length = 0
    await store.applyLines([1], [])
    await new Promise((resolve) => setTimeout(resolve, 0))
    expect(sent('unstage_lines')).toHaveLength(1)
    expect(sent('file_diff')).toEqual([{ root: '/r', path: 'a.txt', staged: true }])
    backend.calls.length = 0
    await store.discardLines({ root: '/r', path: 'a.txt', oldLines: [], newLines: [1] })
    await new Promise((resolve) => setTimeout(resolve, 0))
    expect(sent('file_diff')).toEqual([{ root: '/r', path: 'a.txt', staged: false }])
  })

  it('lets a refresh that comes while the line read runs read the diff only once that read is shown', async () => {
    const store = await load()
    const { shellStore } = await import('../shell/shellStore')
    backend.answers.file_diff = () => ({ path: 'a.txt', rows: [], collapsed: [], isBinary: false })
    shellStore.focus.value = { path: 'a.txt', section: '/r' }
    await new Promise((resolve) => setTimeout(resolve, 0))
    let answer!: (diff: unknown) => void
    const lineDiff = { path: 'a.txt', rows: [], collapsed: [[0, 1]], isBinary: false }
    backend.answers.file_diff = () => new Promise((resolve) => { answer = resolve })
    backend.calls.length = 0
    const applying = store.applyLines([1], [])
    while (sent('file_diff').length === 0) await new Promise((resolve) => setTimeout(resolve, 0))
    // the watcher reports the line command's own write while its diff is still being read
    await shellStore.refresh()
    await new Promise((resolve) => setTimeout(resolve, 0))
    expect(sent('file_diff')).toHaveLength(1)

    backend.answers.file_diff = () => ({ path: 'a.txt', rows: [], collapsed: [], isBinary: false })
    answer(lineDiff)
    await applying
    await new Promise((resolve) => setTimeout(resolve, 0))
    expect(sent('file_diff')).toHaveLength(2)
  })

  it('keeps the shown diff when a refresh reads the same rows again, and takes rows that differ', async () => {
    const { packAnswer, unpackAnswer } = await import('../../framework/packedAnswer')
    // what the answer worker hands the page: the rows packed into columns
    const received = (changedText: string) => {
      const diff = {
        path: 'a.txt', collapsed: [], isBinary: false,
        rows: [
          { left: 'same', right: 'same', leftNumber: 1, rightNumber: 1, kind: 'unchanged' },
          { left: 'old', right: changedText, leftNumber: 2, rightNumber: 2, kind: 'changed',
            leftSegments: [{ text: 'old', isEmphasized: true }], rightSegments: [{ text: changedText, isEmphasized: true }] },
        ],
      }
      packAnswer(diff)
      return unpackAnswer(diff)
    }
    const store = await load()
    const { shellStore } = await import('../shell/shellStore')
    backend.answers.file_diff = () => received('new')
    shellStore.focus.value = { path: 'a.txt', section: '/r' }
    while (!store.diff.value) await new Promise((resolve) => setTimeout(resolve, 0))
    const shown = store.diff.value

    await shellStore.refresh()
    await new Promise((resolve) => setTimeout(resolve, 0))
    expect(store.diff.value, 'the same rows again').toBe(shown)

    backend.answers.file_diff = () => received('nxw')
    await shellStore.refresh()
    await new Promise((resolve) => setTimeout(resolve, 0))
    expect(store.diff.value?.rows[1].right).toBe('nxw')
  })
})
