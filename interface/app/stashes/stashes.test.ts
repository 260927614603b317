// The Stashes tab: the row's second line and the action sentences, and the pane against a
// backend double: stashing with and without a name, applying and popping (a conflict keeps
// the entry), renaming (blanks send nothing, Escape cancels), deleting only after the
// question, and opening a stash to its first file's diff, handed to the diff pane as packed.
import { afterAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import type { OperationOutcome, Stash, StashContents } from '../records'
import { timeoutsRun } from '../testing/timers'

const backend = vi.hoisted(() => ({
  list: [] as Stash[],
  calls: [] as unknown[][],
  made: true,
  outcome: 'completed' as OperationOutcome,
  contents: null as StashContents | null,
  diff: null as unknown,
}))
vi.mock('../api', () => ({
  api: {
    stashes: vi.fn(async () => backend.list),
    createStash: vi.fn(async (...args: unknown[]) => { backend.calls.push(['createStash', ...args]); return backend.made }),
    applyStash: vi.fn(async (...args: unknown[]) => { backend.calls.push(['applyStash', ...args]); return backend.outcome }),
    dropStash: vi.fn(async (...args: unknown[]) => { backend.calls.push(['dropStash', ...args]); return null }),
    renameStash: vi.fn(async (...args: unknown[]) => { backend.calls.push(['renameStash', ...args]); return null }),
    stashContents: vi.fn(async () => backend.contents),
    fileDiffBetween: vi.fn(async (...args: unknown[]) => {
      backend.calls.push(['fileDiffBetween', ...args])
      return backend.diff ?? { path: args[1], rows: [], collapsed: [], isBinary: false }
    }),
  },
}))
vi.mock('../toast', () => ({ notifyError: vi.fn(), notify: vi.fn() }))

const { default: StashesPane } = await import('./StashesPane.vue')
const { default: DiffPane } = await import('../code/DiffPane.vue')
const { packAnswer, packedRowsOf, unpackAnswer } = await import('../../framework/packedAnswer')
const { appliedSentence, contentsLine, stashLine } = await import('./stashesText')

afterAll(timeoutsRun)

const now = Date.parse('2024-05-02T10:00:00Z')
const stash = (index: number, message: string, branch = 'main'): Stash =>
  ({ index, message, branch, date: '2024-05-01T10:00:00Z' })

describe('stash words', () => {
  it.each([
    ['same branch', stash(0, 'x'), 'main', ' on main · yesterday '],
    ['made elsewhere', stash(0, 'x', 'dev'), 'main', ' on dev · yesterday  · made elsewhere '],
    ['no branch', stash(0, 'x', ''), 'main', ' on an unknown branch · yesterday '],
    ['detached', stash(0, 'x', 'dev'), null, ' on dev · yesterday '],
  ])('%s', (_, entry, current, line) => {
    expect(stashLine(entry, current, now)).toBe(line)
  })
  it('counts files and untracked ones', () => {
    expect(contentsLine(1, 0)).toBe('1 file')
    expect(contentsLine(2, 3)).toBe('2 files · 3 untracked, not shown here ')
    expect(appliedSentence('conflicted', false)).toBe('The stash conflicted — resolve it in the changes list. The entry was kept.')
    expect(appliedSentence('completed', true)).toBe('Stash applied and kept')
    expect(appliedSentence('completed', false)).toBe('Stash applied and removed')
  })
})

describe('StashesPane', () => {
  beforeEach(() => {
    backend.list = [stash(0, 'newer'), stash(1, '', 'dev')]
    backend.calls = []
    backend.made = true
    backend.outcome = 'completed'
    backend.contents = null
    backend.diff = null
  })
  const mountPane = async () => {
    const pane = mount(StashesPane, { props: { root: '/r', currentBranch: 'main', refreshToken: 0 }, attachTo: document.body })
    await flushPromises()
    return pane
  }
  const buttons = (pane: Awaited<ReturnType<typeof mountPane>>, row: number) =>
    pane.findAll('[data-testid="stash-row"]')[row].findAll('button')
  const byText = (pane: Awaited<ReturnType<typeof mountPane>>, row: number, text: string) =>
    buttons(pane, row).find((b) => b.text() === text)!

  it('lists the stashes, naming a stash without a message', async () => {
    const pane = await mountPane()
    const rows = pane.findAll('[data-testid="stash-row"]')
    expect(rows.map((r) => r.find('button').text())).toEqual(['newer', '(no message)'])
    expect(rows[1].text()).toContain('made elsewhere')
    pane.unmount()
  })

  it('stashes with the name or none, and says when nothing was stashed', async () => {
    const pane = await mountPane()
    await pane.find('form').trigger('submit')
    await flushPromises()
    backend.made = false
    await pane.find('#stash-name').setValue('tidy up')
    await pane.find('input[type="checkbox"]').setValue(true)
    await pane.find('form').trigger('submit')
    await flushPromises()
    expect(backend.calls).toEqual([['createStash', '/r', null, false], ['createStash', '/r', 'tidy up', true]])
    expect(pane.emitted('changed')).toEqual([['Stashed the working copy'], ['Nothing to stash']])
    expect((pane.find('#stash-name').element as HTMLInputElement).value).toBe('')
    pane.unmount()
  })

  it('applies, pops and reports a conflict', async () => {
    const pane = await mountPane()
    await byText(pane, 0, 'Apply').trigger('click')
    await flushPromises()
    backend.outcome = 'conflicted'
    await byText(pane, 1, 'Pop').trigger('click')
    await flushPromises()
    expect(backend.calls).toEqual([['applyStash', '/r', 0, true], ['applyStash', '/r', 1, false]])
    expect(pane.emitted('changed')).toEqual([
      ['Stash applied and kept'], ['The stash conflicted — resolve it in the changes list. The entry was kept.'],
    ])
    pane.unmount()
  })

  it('deletes only after the question', async () => {
    const pane = await mountPane()
    await byText(pane, 1, 'Delete').trigger('click')
    expect(pane.findAll('[data-testid="stash-row"]')[1].text()).toContain('Delete it?')
    await byText(pane, 1, 'Keep').trigger('click')
    expect(backend.calls).toEqual([])
    await byText(pane, 1, 'Delete').trigger('click')
    await byText(pane, 1, 'Delete').trigger('click')
    await flushPromises()
    expect(backend.calls).toEqual([['dropStash', '/r', 1]])
    expect(pane.emitted('changed')).toEqual([['Stash deleted']])
    pane.unmount()
  })

  it('renames a trimmed message; blanks send nothing and Escape cancels', async () => {
    const pane = await mountPane()
    await byText(pane, 0, 'Rename').trigger('click')
    const field = pane.find('input[aria-label="Stash message"]')
    await field.setValue('   ')
    await field.trigger('keydown', { key: 'Enter' })
    expect(pane.find('input[aria-label="Stash message"]').exists()).toBe(true)
    await field.trigger('keydown', { key: 'Escape' })
    expect(pane.find('input[aria-label="Stash message"]').exists()).toBe(false)
    await byText(pane, 0, 'Rename').trigger('click')
    await pane.find('input[aria-label="Stash message"]').setValue('  better  ')
    await pane.find('input[aria-label="Stash message"]').trigger('keydown', { key: 'Enter' })
    await flushPromises()
    expect(backend.calls).toEqual([['renameStash', '/r', 0, 'better']])
    expect(pane.emitted('changed')).toEqual([['Renamed — the stash moved to the top of the list']])
    pane.unmount()
  })

  it('opens a stash to its first file and diffs the file between the two revisions', async () => {
    backend.contents = {
      base: 'b'.repeat(40), head: 'h'.repeat(40), untracked: 3,
      files: [
        { path: 'a.txt', originalPath: null, indexChange: 'modified', worktreeChange: 'unmodified', conflict: null },
        { path: 'b.txt', originalPath: null, indexChange: 'added', worktreeChange: 'unmodified', conflict: null },
      ],
    }
    const pane = await mountPane()
    await pane.findAll('[data-testid="stash-row"]')[0].find('button').trigger('click')
    await flushPromises()
    const contents = pane.find('[data-testid="stash-contents"]')
    expect(contents.text()).toContain('2 files · 3 untracked, not shown here')
    await contents.findAll('button[aria-pressed]')[1].trigger('click')
    await flushPromises()
    expect(backend.calls).toEqual([
      ['fileDiffBetween', '/r', 'a.txt', 'b'.repeat(40), 'h'.repeat(40)],
      ['fileDiffBetween', '/r', 'b.txt', 'b'.repeat(40), 'h'.repeat(40)],
    ])
    await pane.setProps({ refreshToken: 1 })
    await flushPromises()
    expect(pane.find('[data-testid="stash-contents"]').text()).toContain('Pick a stash on the left')
    pane.unmount()
  })

  // A long file's rows are read through the columns the answer was packed into; the pane reads
  // a reactive copy of them row by row, each made and wrapped, which held the page on opening.
  it('hands the diff pane the rows as the answer packed them', async () => {
    backend.contents = {
      base: 'b'.repeat(40), head: 'h'.repeat(40), untracked: 0,
      files: [{ path: 'a.txt', originalPath: null, indexChange: 'modified', worktreeChange: 'unmodified', conflict: null }],
    }
    const diff = {
      path: 'a.txt', collapsed: [], isBinary: false,
      rows: [
        { left: 'same', right: 'same', leftNumber: 1, rightNumber: 1, kind: 'unchanged' },
        { left: 'old', right: 'new', leftNumber: 2, rightNumber: 2, kind: 'changed',
          leftSegments: [{ text: 'old', isEmphasized: true }], rightSegments: [{ text: 'new', isEmphasized: true }] },
      ],
    }
    packAnswer(diff)
    backend.diff = unpackAnswer(diff)
    const pane = await mountPane()
    await pane.findAll('[data-testid="stash-row"]')[0].find('button').trigger('click')
    await flushPromises()
    const rows = pane.findComponent(DiffPane).props('rows')!
    expect(rows).toHaveLength(2)
    expect(packedRowsOf(rows)).toBeDefined()
    pane.unmount()
  })
})
