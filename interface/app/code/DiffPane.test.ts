import { afterAll, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { nextTick } from 'vue'
import { timeoutsRun } from '../testing/timers'

vi.mock('../../framework/core', () => ({ invoke: vi.fn() }))
const { default: DiffPane } = await import('./DiffPane.vue')
const { diffView } = await import('../stores/diffChoices')

const rows = [
  { kind: 'unchanged', left: 'a', right: 'a', leftNumber: 1, rightNumber: 1 },
  { kind: 'changed', left: 'b', right: 'B', leftNumber: 2, rightNumber: 2, leftSegments: [{ text: 'b', isEmphasized: true }], rightSegments: [{ text: 'B', isEmphasized: true }] },
  { kind: 'added', left: null, right: 'c', leftNumber: null, rightNumber: 3 },
] as const

function mountPane(extra: Record<string, unknown> = {}) {
  return mount(DiffPane, { props: { rows: rows as never, path: 'src/x.txt', ...extra }, attachTo: document.body })
}

afterAll(timeoutsRun)

describe('DiffPane', () => {
  it.each([
    [{ path: null }, 'Nothing selected'],
    [{ rows: [], isBinary: true }, 'Binary file'],
    [{ rows: [] }, 'No textual changes'],
    // a change of the mode alone: every line unchanged
    [{ rows: [rows[0]] }, 'No textual changes'],
  ])('shows the empty state %#', (props, title) => {
    const pane = mountPane(props)
    expect(pane.text()).toContain(title)
    pane.unmount()
  })

  it('counts changes with a true minus sign and labels the selection by lines', async () => {
    const pane = mountPane()
    expect(pane.get('[data-testid="diff-counts"]').text().replace(/\s+/g, '')).toBe('+2\u22121')
    const changed = pane.findAll('[data-kind="changed"]')[0]
    await changed.trigger('click')
    await pane.findAll('[data-kind="added"]')[0].trigger('click', { shiftKey: true })
    const stage = pane.findAll('button').find((b) => b.text().startsWith('Stage'))!
    expect(stage.text()).toBe('Stage 2 lines')
    await stage.trigger('click')
    expect(pane.emitted('applySelection')![0]).toEqual([[1], [1, 2], 2])
    expect(pane.findAll('button').some((b) => b.text().startsWith('Stage'))).toBe(false)
    pane.unmount()
  })

  it('clears the selection when the rows change', async () => {
    const pane = mountPane({ staged: true })
    await pane.findAll('[data-kind="changed"]')[0].trigger('click')
    expect(pane.text()).toContain('Unstage 1 line')
    await pane.setProps({ rows: rows.map((r) => ({ ...r })) as never })
    await nextTick()
    expect(pane.text()).not.toContain('Unstage')
    pane.unmount()
  })

  it('ignores clicks on unchanged rows and in a read-only pane', async () => {
    const pane = mountPane()
    await pane.findAll('[data-kind="unchanged"]')[0].trigger('click')
    expect(pane.text()).not.toContain('Stage')
    await pane.setProps({ readOnly: true })
    await pane.findAll('[data-kind="changed"]')[0].trigger('click')
    expect(pane.text()).not.toContain('Stage')
    pane.unmount()
  })

  it('turns line numbers into comment buttons and shows content under listed rows', async () => {
    const pane = mount(DiffPane, {
      props: { rows: rows as never, path: 'src/x.txt', commentable: true, readOnly: true, underRows: [1] },
      slots: { under: ({ index, side }: { index: number; side: string }) => `note ${index} ${side}` },
      attachTo: document.body,
    })
    const button = pane.find('[title="Comment on line 2"]')
    await button.trigger('click')
    expect(pane.emitted('comment')![0]).toEqual([1, 'left'])
    expect(pane.findAll('[data-under="1"]').map((u) => u.text())).toEqual(['note 1 left', 'note 1 right'])
    pane.unmount()
  })

  it('says under the last row which side lost its final newline, in the diff and the file view', async () => {
    const same = [
      { kind: 'unchanged', left: 'a', right: 'a', leftNumber: 1, rightNumber: 1 },
      { kind: 'unchanged', left: 'b', right: 'b', leftNumber: 2, rightNumber: 2 },
    ]
    const pane = mountPane({ rows: same, rightLacksFinalNewline: true })
    const notices = () => pane.findAll('[data-testid="newline-notice"]').map((n) => n.text())
    expect(notices()).toEqual(['', 'No newline at end of file'])
    expect(pane.get('[data-testid="diff-counts"]').text()).toBe('')
    await pane.findAll('button').find((b) => b.text() === 'File')!.trigger('click')
    expect(notices()).toEqual(['No newline at end of file'])
    await pane.setProps({ rightLacksFinalNewline: false, leftLacksFinalNewline: true })
    expect(notices()).toEqual(['No newline at end of file in the old version'])
    await pane.findAll('button').find((b) => b.text() === 'Diff')!.trigger('click')
    expect(notices()).toEqual(['No newline at end of file', ''])
    await pane.setProps({ leftLacksFinalNewline: false })
    expect(notices()).toEqual([])
    pane.unmount()
  })

  it('draws a line of a megabyte as the stretch in view, its changed words marked, in a bounded number of elements', () => {
    const word = (i: number, changed: boolean) => `"k${i}":${changed && i % 100 === 7 ? i + 1 : i}`
    const side = (changed: boolean) => Array.from({ length: 80_000 }, (_, i) => word(i, changed)).join(',')
    const segments = (changed: boolean) => Array.from({ length: 80_000 }, (_, i) =>
      ({ text: (i > 0 ? ',' : '') + word(i, changed), isEmphasized: i % 100 === 7 }))
    const long = [{ kind: 'changed', left: side(false), right: side(true), leftNumber: 1, rightNumber: 1, leftSegments: segments(false), rightSegments: segments(true) }]
    expect(long[0].right.length).toBeGreaterThan(1_000_000)
    const pane = mountPane({ rows: long, path: 'one.json' })
    const right = pane.get('[data-side="right"] .code-text')
    expect(right.findAll('*').length).toBeLessThan(200)
    expect(long[0].right.startsWith(right.text())).toBe(true)
    expect(right.findAll('.emphasis-added').map((e) => e.text())).toContain(',"k7":8')
    pane.unmount()
  })

  it('redraws a row when its text, the view or its colours change, though markup is kept between moves', async () => {
    const pane = mountPane({ path: 'src/x.ts' })
    const rightOf = (kind: string) => pane.get(`[data-side="right"] [data-kind="${kind}"] .code-text`)
    expect(rightOf('changed').html()).toContain('emphasis-added')
    await pane.setProps({ rows: [rows[0], { ...rows[1], right: 'let B', rightSegments: [{ text: 'let B', isEmphasized: true }] }, rows[2]] as never })
    expect(rightOf('changed').text()).toBe('let B')
    await vi.waitFor(() => expect(rightOf('changed').find('[class*="tok-"]').exists()).toBe(true), { timeout: 60_000 }) // the parsers' first load
    diffView.value = 'file'
    await nextTick()
    expect(rightOf('changed').html()).not.toContain('emphasis-added')
    expect(rightOf('changed').find('[class*="tok-"]').exists()).toBe(true)
    diffView.value = 'diff'
    await nextTick()
    expect(rightOf('changed').html()).toContain('emphasis-added')
    pane.unmount()
  })
})
