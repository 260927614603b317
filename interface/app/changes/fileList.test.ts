import { describe, expect, it } from 'vitest'
import type { FileStatus } from '../records'
import { packAnswer, unpackAnswer } from '../../framework/packedAnswer'
import {
  anythingStaged, anythingToStage, badgeOf, checkboxAction, checkState, clickPick, extensionPattern, fileRowFor, fileRowOf, keepListed, listRows,
  listsPath, pathsToAutoStage, pathsToStage, pathsToUnstage, ROW_HEIGHTS, rowLayout, rowOffsets, stagedCount, workingTreeSections, type Section,
} from './fileList'

const st = (path: string, indexChange: FileStatus['indexChange'], worktreeChange: FileStatus['worktreeChange'], conflict: FileStatus['conflict'] = null): FileStatus =>
  ({ path, originalPath: null, indexChange, worktreeChange, conflict })
const section = (root: string, statuses: FileStatus[], title = 'main'): Section =>
  ({ root, title, statuses, isCommitTarget: root === '/r', unreadable: null, canRemove: root !== '/r' })

describe('sections and groups', () => {
  const statuses = [
    st('b.txt', 'modified', 'unmodified'),
    st('c.txt', 'unmerged', 'unmerged', 'bothModified'),
    st('a.txt', 'unmodified', 'untracked'),
    st('d.txt', 'unmerged', 'unmerged', 'deletedByThem'),
  ]

  it('puts conflicts first, keeps the statuses order, and titles the files with the only section', () => {
    const rows = listRows([section('/r', statuses)], false)
    expect(rows.map((r) => (r.kind === 'file' ? r.status.path : `${r.kind}:${r.kind === 'group' ? r.title : ''}`))).toEqual([
      'group:Conflicts', 'c.txt', 'd.txt', 'group:main', 'b.txt', 'a.txt',
    ])
    const files = rows.filter((r) => r.kind === 'file')
    expect(files.map((r) => r.kind === 'file' && r.checkbox)).toEqual([false, false, true, true])
    expect(listRows([section('/r', statuses)], true).some((r) => r.kind === 'file' && r.checkbox)).toBe(false)
  })

  it('gives every section of several a header and an untitled files group, and leaves empty groups out', () => {
    const rows = listRows([section('/r', [st('x', 'modified', 'unmodified')]), section('/w', [])], false)
    expect(rows.map((r) => r.kind)).toEqual(['header', 'group', 'file', 'header'])
    expect(rows[1].kind === 'group' && rows[1].title).toBe('')
  })

  it('makes one section per worktree, less paths being committed and worktrees being removed', () => {
    const worktree = (path: string, branch: string | null) => ({ path, branch, statuses: [st('x', 'modified', 'unmodified'), st('y', 'unmodified', 'modified')], unreadable: null })
    const sections = workingTreeSections({
      repository: '/r', commitTarget: '/w', branch: 'main', statuses: [],
      worktrees: [worktree('/r', 'main'), worktree('/w', null), worktree('/gone', 'x')],
      removing: new Set(['/gone']), committing: new Set(['x']),
    })
    expect(sections.map((s) => [s.root, s.title, s.isCommitTarget, s.canRemove, s.statuses.map((f) => f.path)])).toEqual([
      ['/r', 'main', false, false, ['y']],
      ['/w', 'w', true, true, ['y']],
    ])
    const one = workingTreeSections({ repository: '/r', commitTarget: '/r', branch: null, statuses: [st('x', 'modified', 'unmodified')], worktrees: [], removing: new Set(), committing: new Set() })
    expect(one.map((s) => [s.title, s.statuses.length])).toEqual([['Changes', 1]])
  })
})

describe('badges and checkboxes', () => {
  it.each([
    [st('a', 'unmerged', 'unmerged', 'bothAdded'), '!'],
    [st('a', 'added', 'modified'), 'A'],
    [st('a', 'unmodified', 'untracked'), 'A'],
    [st('a', 'deleted', 'unmodified'), 'D'],
    [st('a', 'unmodified', 'deleted'), 'D'],
    [st('a', 'renamed', 'unmodified'), 'R'],
    [st('a', 'modified', 'modified'), 'M'],
  ])('%o shows %s', (status, letter) => {
    expect(badgeOf(status).letter).toBe(letter)
  })

  it('is indeterminate for a file both staged and unstaged, and clicking it stages', () => {
    const both = st('a', 'modified', 'modified')
    expect(checkState(both)).toBe('indeterminate')
    expect(checkState(st('a', 'unmodified', 'untracked'))).toBe(false)
    expect(checkboxAction(both, '/r', [], null)).toEqual({ paths: ['a'], stage: true })
    expect(checkboxAction(st('a', 'modified', 'unmodified'), '/r', ['a', 'b'], '/r')).toEqual({ paths: ['a', 'b'], stage: false })
    expect(checkboxAction(st('c', 'modified', 'unmodified'), '/r', ['a', 'b'], '/r')).toEqual({ paths: ['c'], stage: false })
  })
})

describe('clicks', () => {
  const rows = listRows([section('/r', [
    st('c1', 'unmerged', 'unmerged', 'bothModified'),
    st('f1', 'modified', 'unmodified'), st('f2', 'modified', 'unmodified'), st('f3', 'modified', 'unmodified'),
  ])], false)
  const state = { selected: ['f1'], selectedIn: '/r', focused: 'f1', focusedIn: '/r' }

  it('selects a range in one group, toggles with Command, and falls back to the file alone', () => {
    expect(clickPick(rows, { path: 'f3', section: '/r' }, state, { toggle: false, range: true }).paths).toEqual(['f1', 'f2', 'f3'])
    expect(clickPick(rows, { path: 'f3', section: '/r' }, state, { toggle: true, range: false }).paths).toEqual(['f1', 'f3'])
    expect(clickPick(rows, { path: 'f1', section: '/r' }, state, { toggle: true, range: false }).paths).toEqual([])
    // the focus is among the files, the click among the conflicts
    expect(clickPick(rows, { path: 'c1', section: '/r' }, state, { toggle: false, range: true })).toEqual({ paths: ['c1'], focused: 'c1', section: '/r' })
    expect(clickPick(rows, { path: 'f2', section: '/w' }, state, { toggle: true, range: false }).paths).toEqual(['f2'])
  })
})

describe('selection and buttons', () => {
  const statuses = [st('a', 'modified', 'unmodified'), st('b', 'unmodified', 'untracked'), st('c', 'unmerged', 'unmerged', 'bothModified')]

  it('keeps at refresh only the selected paths still listed', () => {
    expect(keepListed(['a', 'gone', 'b'], statuses)).toEqual(['a', 'b'])
  })

  it('stages what is not staged, unstages what is (conflicts count), both limited to a selection', () => {
    expect(pathsToStage(statuses, null)).toEqual(['b'])
    expect(pathsToStage(statuses, ['a'])).toEqual(['a'])
    expect(pathsToUnstage(statuses, null)).toEqual(['a', 'c'])
    expect(pathsToUnstage(statuses, ['c', 'b'])).toEqual(['c'])
    expect(stagedCount(statuses)).toBe(1)
  })

  it.each([['main.ts', '*.ts'], ['archive.tar.gz', '*.gz'], ['.gitignore', null], ['Makefile', null]])('%s ignores as %s', (name, pattern) => {
    expect(extensionPattern(name)).toBe(pattern)
  })
})

describe('a packed list of statuses', () => {
  // the same statuses as the answer worker hands them over: packed, then read on demand
  const packed = (statuses: FileStatus[]) => {
    const answer = { statuses: structuredClone(statuses) }
    const transfer = packAnswer(answer)
    expect(transfer.length > 0 || statuses.length === 0, 'packed').toBe(true)
    return (unpackAnswer(structuredClone(answer, { transfer })) as { statuses: FileStatus[] }).statuses
  }
  const lists: Record<string, FileStatus[]> = {
    'no conflicts': [st('a', 'added', 'unmodified'), st('b', 'unmodified', 'modified'), st('c', 'modified', 'modified')],
    'conflicts among the files': [
      st('a', 'unmodified', 'untracked'), st('b', 'unmerged', 'unmerged', 'bothModified'), st('c', 'deleted', 'unmodified'),
      st('d', 'unmerged', 'unmerged', 'addedByUs'), st('e', 'unmodified', 'deleted'),
    ],
    'only conflicts': [st('x', 'unmerged', 'unmerged', 'bothAdded')],
    'nothing staged': [st('p', 'unmodified', 'modified'), st('q', 'unmodified', 'untracked')],
    'empty': [],
  }
  const shape = (rows: ReturnType<typeof listRows>) => rows.map((r) =>
    r.kind === 'file' ? `${r.group} ${r.status.path} ${r.checkbox} ${r.section.root}` : `${r.kind} ${r.kind === 'group' ? r.title : ''} ${r.section.root}`)
  const slowOffsets = (rows: ReturnType<typeof listRows>) => {
    const at = [0]
    for (const r of rows) at.push(at[at.length - 1] + ROW_HEIGHTS[r.kind])
    return at
  }

  for (const [name, plain] of Object.entries(lists)) {
    it(`answers every whole-list question as the plain list does: ${name}`, () => {
      const list = packed(plain)
      const other = [st('z', 'modified', 'unmodified')]
      for (const sections of [[section('/r', list)], [section('/r', list), section('/w', other)]]) {
        const plainSections = sections.map((s, i) => (i === 0 ? { ...s, statuses: plain } : s))
        for (const readOnly of [false, true]) {
          const rows = listRows(sections, readOnly)
          expect(shape(rows)).toEqual(shape(listRows(plainSections, readOnly)))
          const offsets = slowOffsets(rows)
          expect([...rowOffsets(rows)]).toEqual(offsets)
          // the layout places every row as the offsets do, and finds the row at any height
          const layout = rowLayout(rows)
          expect(offsets.map((_, i) => layout.top(i))).toEqual(offsets)
          const lastAt = (y: number) => {
            let found = 0
            for (let i = 0; i < rows.length; i++) if (offsets[i] <= y) found = i
            return found
          }
          const heights = [-50, 0, 1, 25, 26, 39, 40, 66, 100, 1000, ...offsets]
          expect(heights.map((y) => layout.rowAt(y))).toEqual(heights.map(lastAt))
          const copied = rowLayout([...rows])
          expect(heights.map((y) => copied.rowAt(y))).toEqual(heights.map(lastAt))
          expect(offsets.map((_, i) => copied.top(i))).toEqual(offsets)
        }
      }
      expect(anythingToStage(list)).toBe(anythingToStage(plain))
      expect(anythingStaged(list)).toBe(anythingStaged(plain))
      expect(stagedCount(list)).toBe(stagedCount(plain))
      expect(pathsToStage(list, null)).toEqual(pathsToStage(plain, null))
      expect(pathsToUnstage(list, null)).toEqual(pathsToUnstage(plain, null))
      expect(pathsToUnstage(list, ['b', 'c', 'zz'])).toEqual(pathsToUnstage(plain, ['b', 'c', 'zz']))
      expect(pathsToAutoStage(list, new Set(['e']))).toEqual(pathsToAutoStage(plain, new Set(['e'])))
      expect(keepListed(['zz', 'c', 'a'], list)).toEqual(keepListed(['zz', 'c', 'a'], plain))
      expect(plain.map((s) => listsPath(list, s.path))).toEqual(plain.map(() => true))
      expect(listsPath(list, 'zz')).toBe(false)
      const committing = workingTreeSections({
        repository: '/r', commitTarget: '/r', branch: 'main', statuses: list, worktrees: [], removing: new Set(), committing: new Set(['a', 'd']),
      })
      expect(committing[0].statuses.map((s) => s.path)).toEqual(plain.map((s) => s.path).filter((p) => p !== 'a' && p !== 'd'))
    })
  }
})

describe('keys', () => {
  // two sections: a header, a conflicts group and a files group in the first; a header and a files group in the second
  const rows = listRows([
    section('/r', [st('a', 'modified', 'unmodified'), st('c', 'unmodified', 'modified', 'bothModified')]),
    section('/w', [st('b', 'added', 'unmodified')], 'wt'),
  ], false)
  const files = rows.flatMap((r, i) => (r.kind === 'file' ? [i] : []))

  it.each([
    ['Down with no cursor lands on the first file', -1, 'next', files[0]],
    ['Up with no cursor lands on the last file', -1, 'previous', files[2]],
    ['Down passes over headers and group titles', files[1], 'next', files[2]],
    ['Up passes over them too', files[2], 'previous', files[1]],
    ['Down at the last file stays', files[2], 'next', files[2]],
    ['Up at the first file stays', files[0], 'previous', files[0]],
    ['Home', files[2], 'first', files[0]],
    ['End', files[0], 'last', files[2]],
  ] as const)('%s', (_, from, move, to) => {
    expect(fileRowFor(rows, from, move)).toBe(to)
  })

  it('finds a file by path and section, and answers -1 for an empty list', () => {
    expect(fileRowOf(rows, 'b', '/w')).toBe(files[2])
    expect(fileRowOf(rows, 'b', '/r')).toBe(-1)
    expect(fileRowFor(listRows([section('/r', [])], false), -1, 'next')).toBe(-1)
  })
})
