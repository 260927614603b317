// Closing the merge window: the shell's close request closes at once while nothing is picked,
// and asks first once choices exist; "Keep Them" keeps window and choices.
import { afterAll, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { nextTick } from 'vue'
import type { MergeView } from '../app/records'
import { timeoutsRun } from '../app/testing/timers'

const shell = vi.hoisted(() => ({
  closeRequested: null as null | ((event: unknown) => void),
  listened: [] as string[],
  close: vi.fn(async () => {}),
}))
vi.mock('../framework/window', () => ({
  getCurrentWindow: () => ({
    listen: async (event: string, handler: (event: unknown) => void) => {
      shell.listened.push(event)
      if (event === 'velmor://close-requested') shell.closeRequested = handler
      return () => {}
    },
    close: shell.close,
    startDragging: async () => {},
  }),
}))
// the page's other calls (its shortcuts, its listeners) reach no server
const backend = await vi.hoisted(async () => (await import('../app/testing/backend')).fakeBackend())
vi.mock('../framework/core', () => backend.core)
const answers = vi.hoisted(() => ({ failWith: null as string | null }))
vi.mock('../app/api', () => ({
  api: {},
  callCarried: vi.fn(async (command: string) => {
    if (command !== 'merge_view') throw new Error(`unexpected ${command}`)
    if (answers.failWith) throw new Error(answers.failWith)
    return { path: 'a.txt', shape: 'text', chunks: [], layout: { ours: [], result: [], theirs: [], chunkStarts: [], chunkHeights: [] } } as unknown as MergeView
  }),
}))
const { default: MergePage } = await import('./MergePage.vue')

afterAll(timeoutsRun)

const dialogButton = (text: string) =>
  [...document.querySelectorAll('[role="alertdialog"] button')].find((b) => b.textContent?.trim() === text) as
    | HTMLElement
    | undefined

async function page() {
  shell.close.mockClear()
  shell.closeRequested = null
  const w = mount(MergePage, { attachTo: document.body, global: { stubs: { MergePane: true, AppToaster: true } } })
  await flushPromises()
  expect(shell.listened).toContain('velmor://close-requested')
  return w
}

async function requestClose() {
  shell.closeRequested?.({ event: 'velmor://close-requested', id: 1, payload: null })
  await flushPromises()
  await nextTick()
}

describe('closing the merge window', () => {
  it('closes at once when no side was picked', async () => {
    const w = await page()
    await requestClose()
    expect(shell.close).toHaveBeenCalledTimes(1)
    expect(dialogButton('Keep Them')).toBeUndefined()
    w.unmount()
  })

  it('asks once a side was picked: keeping leaves the window, confirming closes it', async () => {
    const w = await page()
    w.findComponent({ name: 'MergePane' }).vm.$emit('resolve', 1, 'ours')
    await flushPromises()

    await requestClose()
    expect(document.body.textContent).toContain('Close without saving your choices?')
    dialogButton('Keep Them')!.click()
    await flushPromises()
    expect(dialogButton('Keep Them')).toBeUndefined()
    expect(shell.close).not.toHaveBeenCalled()

    // asked again on the next request, however soon it comes
    await requestClose()
    dialogButton('Close Without Saving')!.click()
    await flushPromises()
    expect(shell.close).toHaveBeenCalledTimes(1)
    w.unmount()
  })
})

describe('a path with nothing to resolve', () => {
  it('shows the backend\'s text in place of the panes and offers nothing to save', async () => {
    answers.failWith = 'a.txt has no conflict to resolve'
    const w = mount(MergePage, { attachTo: document.body, global: { stubs: { MergePane: true, AppToaster: true } } })
    await flushPromises()
    expect(w.get('[data-testid="merge-failure"]').text()).toContain('a.txt has no conflict to resolve')
    expect(w.findComponent({ name: 'MergePane' }).exists()).toBe(false)
    expect(w.text()).not.toContain('Save')
    answers.failWith = null
    w.unmount()
  })
})
