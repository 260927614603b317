import { afterAll, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { nextTick } from 'vue'
import { timeoutsRun } from '../testing/timers'

vi.mock('../../framework/core', () => ({ invoke: vi.fn() }))
const { default: DiffPane } = await import('./DiffPane.vue')

// every line changed, the word "new" marked on the right and "old" on the left
const count = 3000
const rows = Array.from({ length: count }, (_, i) => ({
  kind: 'changed', left: `v${i} = old`, right: `v${i} = new`, leftNumber: i + 1, rightNumber: i + 1,
  leftSegments: [{ text: `v${i} = ` }, { text: 'old', isEmphasized: true }],
  rightSegments: [{ text: `v${i} = ` }, { text: 'new', isEmphasized: true }],
}))

afterAll(timeoutsRun)

function column(pane: ReturnType<typeof mount>, side: string): HTMLElement {
  return pane.get(`[data-row-scroller][data-side="${side}"]`).element as HTMLElement
}
const shown = (el: HTMLElement) => [...el.querySelectorAll<HTMLElement>('.code-line[data-row-height]')].map((r) => Number(r.dataset.rowHeight))
async function scrollTo(el: HTMLElement, top: number): Promise<void> {
  el.scrollTop = top
  el.dispatchEvent(new Event('scroll'))
  await nextTick()
  await nextTick()
}

describe('a diff column drawn from its rows\' markup', () => {
  it('shows the rows at a far jump, in order, each numbered and with its changed words marked on both sides', async () => {
    const pane = mount(DiffPane, { props: { rows: rows as never, path: 'a.ts' }, attachTo: document.body })
    const right = column(pane, 'right')
    expect(shown(right)[0]).toBe(0)
    const rowHeight = right.querySelector<HTMLElement>('.code-line')!.getBoundingClientRect().height || 18
    await scrollTo(right, 2000 * rowHeight)
    for (const side of ['left', 'right']) {
      const at = shown(column(pane, side))
      expect(at.length).toBeGreaterThan(0)
      expect(at).toContain(2000)
      expect(at).toEqual(Array.from({ length: at.length }, (_, i) => at[0] + i))
      const line = column(pane, side).querySelector<HTMLElement>('.code-line[data-row-height="2000"]')!
      expect(line.querySelector('.line-number')!.textContent).toBe('2001')
      expect(line.querySelector('.code-text')!.textContent).toBe(side === 'right' ? 'v2000 = new' : 'v2000 = old')
      const marks = [...line.querySelectorAll(side === 'right' ? '.emphasis-added' : '.emphasis-removed')].map((m) => m.textContent)
      expect(marks).toEqual([side === 'right' ? 'new' : 'old'])
      expect(line.className).toContain(side === 'right' ? 'tint-added' : 'tint-removed')
    }
    pane.unmount()
  })

  it('keeps the elements of the rows that stay in view on a small move, and redraws a row picked or left', async () => {
    const pane = mount(DiffPane, { props: { rows: rows as never, path: 'a.ts' }, attachTo: document.body })
    const right = column(pane, 'right')
    const rowHeight = right.querySelector<HTMLElement>('.code-line')!.getBoundingClientRect().height || 18
    await scrollTo(right, 1000 * rowHeight)
    const before = right.querySelector('.code-line[data-row-height="1010"]')
    await scrollTo(right, 1003 * rowHeight)
    expect(shown(right)).toContain(1003)
    expect(right.querySelector('.code-line[data-row-height="1010"]')).toBe(before)

    right.querySelector<HTMLElement>('.code-line[data-row-height="1010"]')!.click()
    await nextTick()
    const picked = right.querySelector<HTMLElement>('.code-line[data-row-height="1010"]')!
    expect(picked.getAttribute('aria-selected')).toBe('true')
    expect(picked.className).toContain('outline-primary')
    expect(right.querySelector('.code-line[data-row-height="1011"]')!.getAttribute('aria-selected')).toBe('false')
    pane.unmount()
  })

  it('keeps the rows of a folded diff when the window moves past its seams', async () => {
    // a changed row in every ten, six unchanged rows of each ten folded behind a seam
    const folds = Array.from({ length: count / 10 - 1 }, (_, k) => [k * 10 + 7, k * 10 + 13] as [number, number])
    const pane = mount(DiffPane, { props: { rows: rows as never, path: 'a.ts', collapsed: folds }, attachTo: document.body })
    const right = column(pane, 'right')
    expect(right.querySelectorAll('[data-seam]').length).toBeGreaterThan(5)
    await scrollTo(right, 20_000)
    const middle = shown(right)[Math.floor(shown(right).length / 2)]
    const before = right.querySelector(`.code-line[data-row-height="${middle}"]`)
    const firstSeam = right.querySelector<HTMLElement>('[data-seam]')
    // far enough that the first seams leave the window and others come in below
    await scrollTo(right, 20_300)
    expect(right.contains(firstSeam)).toBe(false)
    expect(right.querySelector(`.code-line[data-row-height="${middle}"]`)).toBe(before)
    const at = shown(right)
    expect(at).toEqual([...at].sort((a, b) => a - b))
    expect(at.filter((i) => i >= 7 && (i % 10 >= 7 || i % 10 < 3)), 'no folded row shown').toEqual([])
    pane.unmount()
  })
})
