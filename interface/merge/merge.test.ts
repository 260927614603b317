import { afterAll, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { nextTick } from 'vue'
import type { AlignedLine, MergeView } from '../app/records'
import {
  conflictScrollTop, conflictsOf, longestText, paneColumn, previewText, resultRange, ribbonPath, rowLook, sideRange, stepCursor,
} from './mergeLayout'
import { packAnswer, unpackAnswer } from '../framework/packedAnswer'
import { timeoutsRun } from '../app/testing/timers'

vi.mock('../framework/core', () => ({ invoke: vi.fn(), currentLabel: () => 'main', isDesktop: () => false }))
const { mergeWindowLabel, mergePageAddress } = await import('../app/mergeWindows')
const { default: MergePane } = await import('./MergePane.vue')
const { default: WholeFileConflict } = await import('./WholeFileConflict.vue')

afterAll(timeoutsRun)

const line = (text: string | null, chunkIndex: number, n: number | null): AlignedLine =>
  ({ text: text ?? '', lineNumber: n, chunkIndex, isFiller: text === null })

// rows 0: unchanged; 1-2: conflict (ours has two lines, theirs one, result empty); 3: unchanged;
// 4-5: conflict where ours deleted the lines
function view(): MergeView {
  return {
    path: 'src/app.ts',
    shape: 'text',
    chunks: [
      { kind: 'unchanged', baseRange: { start: 0, end: 1 }, oursRange: { start: 0, end: 1 }, theirsRange: { start: 0, end: 1 } },
      { kind: 'conflict', baseRange: { start: 1, end: 2 }, oursRange: { start: 1, end: 3 }, theirsRange: { start: 1, end: 2 } },
      { kind: 'unchanged', baseRange: { start: 2, end: 3 }, oursRange: { start: 3, end: 4 }, theirsRange: { start: 2, end: 3 } },
      { kind: 'conflict', baseRange: { start: 3, end: 5 }, oursRange: { start: 4, end: 4 }, theirsRange: { start: 3, end: 5 } },
    ],
    layout: {
      ours: [line('a', 0, 1), line('o1', 1, 2), line('o2', 1, 3), line('c', 2, 4), line(null, 3, null), line(null, 3, null)],
      result: [line('a', 0, null), line(null, 1, null), line(null, 1, null), line('c', 2, null), line(null, 3, null), line(null, 3, null)],
      theirs: [line('a', 0, 1), line('t1', 1, 2), line(null, 1, null), line('c', 2, 3), line('t4', 3, 4), line('t5', 3, 5)],
      chunkStarts: [0, 1, 3, 4],
      chunkHeights: [1, 2, 1, 2],
    },
  }
}

describe('merge window labels', () => {
  // The hash is FNV-1a (32 bits) of the UTF-8 bytes, checked against an independent computation.
  it.each([
    ['src/a b.ts', 'merge-src-a-b-ts-9447ae86'],
    ['README', 'merge-README-af42a4a7'],
    ['dir/ünï.c', 'merge-dir--n--c-82d1ace5'],
    ['a😀b', 'merge-a-b-88a361a9'],
    ['a-b.ts', 'merge-a-b-ts-7bd250be'],
    ['a b.ts', 'merge-a-b-ts-45e5b0e9'],
    ['a/b.ts', 'merge-a-b-ts-1009e448'],
  ])('%s -> %s', (path, label) => expect(mergeWindowLabel(path)).toBe(label))

  it('gives paths that differ only in replaced characters their own labels, and one path always the same', () => {
    const paths = ['a-b.ts', 'a b.ts', 'a/b.ts', 'a_b.ts', 'a\u00e9b.ts', 'a\u00e8b.ts']
    expect(new Set(paths.map(mergeWindowLabel)).size).toBe(paths.length)
    expect(mergeWindowLabel('a b.ts')).toBe(mergeWindowLabel('a b.ts'))
    for (const label of paths.map(mergeWindowLabel)) expect(label).toMatch(/^merge-[A-Za-z0-9-]+-[0-9a-f]{8}$/u)
  })

  it('encodes root and path in the page address', () => {
    expect(mergePageAddress('/r/my repo', 'a&b.txt')).toBe('merge.html?root=%2Fr%2Fmy%20repo&path=a%26b.txt')
  })
})

describe('merge layout arithmetic', () => {
  const v = view()
  it.each([
    ['ours', 1, {}, 'tint-conflict', false],
    ['result', 1, {}, 'tint-conflict', false],
    ['result', 1, { 1: 'ours' }, 'tint-added', false],
    ['ours', 1, { 1: 'ours' }, 'tint-added', false],
    ['theirs', 1, { 1: 'ours' }, '', true],
    ['result', 0, {}, '', false],
  ] as const)('%s row %d with %j', (pane, row, resolutions, tint, dimmed) => {
    expect(rowLook(v, resolutions, pane, row)).toEqual({ tint, dimmed })
  })

  it('previews the hovered side only on result fillers inside the chunk', () => {
    expect(previewText(v, { chunk: 1, side: 'theirs' }, 1)).toBe('t1')
    expect(previewText(v, { chunk: 1, side: 'theirs' }, 2)).toBeNull() // theirs is filler there
    expect(previewText(v, { chunk: 1, side: 'ours' }, 2)).toBe('o2')
    expect(previewText(v, { chunk: 1, side: 'ours' }, 4)).toBeNull() // outside the chunk
    expect(previewText(v, null, 1)).toBeNull()
  })

  it('narrows an empty side to the middle point of its chunk', () => {
    expect(sideRange(v, 'ours', 3)).toEqual([5, 5])
    expect(sideRange(v, 'theirs', 1)).toEqual([1, 2])
    expect(resultRange(v, {}, 3)).toEqual([4, 6])
    expect(resultRange(v, { 3: 'ours' }, 3)).toEqual([5, 5])
  })

  it('draws the ribbon between the side and the result', () => {
    expect(ribbonPath('ours', [1, 3], [1, 2], 18)).toBe('M 0 18 C 22 18, 22 18, 44 18 L 44 36 C 22 36, 22 54, 0 54 Z')
    expect(ribbonPath('theirs', [5, 5], [4, 6], 18, 4)).toBe('M 44 18 C 22 18, 22 0, 0 0 L 0 36 C 22 36, 22 18, 44 18 Z')
  })

  it.each([[2, 1, 3, 0], [0, -1, 3, 2], [0, 1, 1, 0]] as const)('cursor %d step %d of %d -> %d', (c, s, n, next) => {
    expect(stepCursor(c, s, n)).toBe(next)
  })

  it('puts a conflict a third of the way down the viewport', () => {
    expect(conflictScrollTop(100, 4, 18, 600)).toBe(24 + 1800 - 200 + 36)
    expect(conflictScrollTop(0, 2, 18, 600)).toBe(0)
  })

  it('lists conflicts in chunk order', () => expect(conflictsOf(v)).toEqual([1, 3]))
})

describe('MergePane', () => {
  it('counts resolutions, takes sides and enables saving once all are resolved', async () => {
    const pane = mount(MergePane, { props: { view: view(), resolutions: {} }, attachTo: document.body })
    expect(pane.get('[data-testid="resolved-count"]').text()).toBe('0 of 2 resolved')
    expect(pane.get('[data-testid="resolved-count"]').classes()).toContain('bg-conflict-strong')
    const save = () => pane.findAll('button').find((b) => b.text() === 'Save & Stage')!
    expect(save().attributes('disabled')).toBeDefined()
    expect(pane.text()).toContain('1 of 2')

    await pane.findAll('[aria-label="Take theirs"]')[0].trigger('pointerenter')
    expect(pane.find('[data-preview]').text()).toBe('t1')
    await pane.findAll('[aria-label="Take ours"]')[0].trigger('click')
    expect(pane.emitted('resolve')![0]).toEqual([1, 'ours'])

    await pane.setProps({ resolutions: { 1: 'ours', 3: 'theirs' } })
    expect(pane.get('[data-testid="resolved-count"]').text()).toBe('2 of 2 resolved')
    expect(pane.get('[data-testid="resolved-count"]').classes()).toContain('bg-added-strong')
    expect(save().attributes('disabled')).toBeUndefined()
    await save().trigger('click')
    expect(pane.emitted('save')).toHaveLength(1)
    pane.unmount()
  })
})

// `count` conflicts of one line a side, 150 rows apart, in a file of 150 × count rows.
function manyConflicts(count: number): MergeView {
  const chunks: MergeView['chunks'] = []
  const ours: AlignedLine[] = [], result: AlignedLine[] = [], theirs: AlignedLine[] = []
  const chunkStarts: number[] = [], chunkHeights: number[] = []
  for (let c = 0; c < count; c++) {
    const at = c * 150
    const range = (start: number, end: number) => ({ start, end })
    chunks.push({ kind: 'unchanged', baseRange: range(at, at + 149), oursRange: range(at, at + 149), theirsRange: range(at, at + 149) })
    chunkStarts.push(at)
    chunkHeights.push(149)
    for (let r = at; r < at + 149; r++) {
      for (const pane of [ours, result, theirs]) pane.push(line(`line ${r}`, chunks.length - 1, r + 1))
    }
    chunks.push({ kind: 'conflict', baseRange: range(at + 149, at + 150), oursRange: range(at + 149, at + 150), theirsRange: range(at + 149, at + 150) })
    chunkStarts.push(at + 149)
    chunkHeights.push(1)
    ours.push(line(`ours ${c}`, chunks.length - 1, at + 150))
    result.push(line(null, chunks.length - 1, null))
    theirs.push(line(`theirs ${c}`, chunks.length - 1, at + 150))
  }
  return { path: 'long.ts', shape: 'text', chunks, layout: { ours, result, theirs, chunkStarts, chunkHeights } }
}

describe('MergePane with many conflicts', () => {
  it('holds take buttons only near the rows in the page, and Tab walks every conflict in order', async () => {
    const pane = mount(MergePane, { props: { view: manyConflicts(200), resolutions: {} }, attachTo: document.body })
    await nextTick()
    expect(pane.get('[data-testid="resolved-count"]').text()).toBe('0 of 200 resolved')
    const held = () => pane.findAll('[data-take]').map((b) => `${b.attributes('data-take')}${b.attributes('data-conflict')}`)
    expect(held().length).toBeLessThan(20)
    expect(held().slice(0, 2)).toEqual(['ours0', 'theirs0'])
    // the last conflict's buttons are there once the cursor stands on it
    await pane.get('[aria-label="Previous conflict"]').trigger('click')
    await nextTick()
    expect(held()).toEqual(expect.arrayContaining(['ours199', 'theirs199']))
    await pane.get('[aria-label="Next conflict"]').trigger('click')
    await nextTick()
    expect(held()).not.toContain('ours199')

    // Tab from each button reaches the next one in conflict order, brought into the page
    const focused = () => {
      const el = document.activeElement as HTMLElement | null
      return el?.dataset.take ? `${el.dataset.take}${el.dataset.conflict}` : null
    }
    ;(pane.get('[data-take="ours"][data-conflict="0"]').element as HTMLElement).focus()
    const walked = [focused()]
    for (let i = 0; i < 40; i++) {
      ;(document.activeElement as HTMLElement).dispatchEvent(new KeyboardEvent('keydown', { key: 'Tab', bubbles: true, cancelable: true }))
      await nextTick()
      await nextTick()
      walked.push(focused())
    }
    expect(walked).toEqual(Array.from({ length: 41 }, (_, i) => `${i % 2 === 0 ? 'ours' : 'theirs'}${Math.floor(i / 2)}`))
    expect(held().length).toBeLessThan(20)
    // and back with Shift+Tab
    ;(document.activeElement as HTMLElement).dispatchEvent(new KeyboardEvent('keydown', { key: 'Tab', shiftKey: true, bubbles: true, cancelable: true }))
    await nextTick()
    await nextTick()
    expect(focused()).toBe('theirs19')
    pane.unmount()
  })
})

describe('WholeFileConflict', () => {
  it.each([
    ['binary', 'Keep Mine', 'Take Theirs', true],
    ['deletedByThem', 'Keep Mine', 'Delete It', true],
    ['deletedByUs', 'Leave It Deleted', 'Take Theirs', false],
  ] as const)('%s offers %s and %s (asks first: %s)', async (shape, first, second, asks) => {
    const w = mount(WholeFileConflict, { props: { path: 'img.png', shape }, attachTo: document.body })
    const buttons = w.findAll('button').map((b) => b.text())
    expect(buttons).toEqual([first, second])
    await w.findAll('button')[0].trigger('click')
    expect(w.emitted('take')).toEqual([['ours']])
    await w.findAll('button')[1].trigger('click')
    await nextTick()
    if (asks) {
      expect(w.emitted('take')).toHaveLength(1)
      const confirm = [...document.querySelectorAll('[role="alertdialog"] button')].find((b) => b.textContent === second) as HTMLElement
      expect(document.body.textContent).toContain('Keep It')
      confirm.click()
      await nextTick()
    }
    expect(w.emitted('take')).toEqual([['ours'], ['theirs']])
    w.unmount()
  })

  it('leaves a file both sides deleted deleted, with the one choice there is', async () => {
    const w = mount(WholeFileConflict, { props: { path: 'gone.txt', shape: 'bothDeleted' }, attachTo: document.body })
    expect(w.text()).toContain('Both sides deleted this file')
    expect(w.findAll('button').map((b) => b.text())).toEqual(['Leave It Deleted'])
    await w.findAll('button')[0].trigger('click')
    expect(w.emitted('take')).toEqual([['ours']])
    w.unmount()
  })
})

describe('panes read from a packed answer', () => {
  // the colouring text and the widths come from the packed columns: they must match the
  // same work done line by line, fillers (with or without a text) left out
  it.each([
    ['lines and fillers', [line('a', 0, 1), line(null, 1, null), line('', 1, 2), { ...line(null, 1, null), text: 'odd filler' }, line('longest one', 2, 3)]],
    ['only fillers', [line(null, 0, null), line(null, 0, null)]],
    ['no lines', [] as AlignedLine[]],
  ])('%s', (_n, lines) => {
    const answer = { layout: { ours: structuredClone(lines), result: [], theirs: [], chunkStarts: [], chunkHeights: [] } }
    const back = unpackAnswer(structuredClone(answer, { transfer: packAnswer(answer) }))
    const packed = back.layout.ours as unknown as AlignedLine[]
    const a = paneColumn(packed)
    const b = paneColumn(lines)
    expect({ ...a, text: String(a.text), positions: [...a.positions] }).toEqual({ ...b, text: String(b.text), positions: [...b.positions] })
    expect(longestText(packed)).toBe(longestText(lines))
    expect(packed.map((l) => l.text)).toEqual(lines.map((l) => l.text))
  })
})
