import { describe, expect, it, vi } from 'vitest'
import { defineComponent, h } from 'vue'
import { mount } from '@vue/test-utils'
import { useColumnTokens } from './useTokens'

describe('useColumnTokens', () => {
  // Both columns of a long file drawn again with their colours in one task held the desktop
  // window longest of anything while the diff opened.
  it('gives a long text its colours after the frames it waits, each column in a task of its own', async () => {
    const frames: FrameRequestCallback[] = []
    vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => frames.push(callback))
    vi.stubGlobal('cancelAnimationFrame', () => {})
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    try {
      const lines = Array.from({ length: 6000 }, (_, i) => `line ${i}`)
      let columns!: { left: ReturnType<typeof useColumnTokens>; right: ReturnType<typeof useColumnTokens> }
      const wrapper = mount(defineComponent({
        setup() {
          columns = { left: useColumnTokens(() => lines, () => 'notes.txt'), right: useColumnTokens(() => lines, () => 'notes.txt', 2) }
          return () => h('div')
        },
      }))
      const coloured = () => [columns.left.value !== null, columns.right.value !== null]
      const frame = () => {
        frames.splice(0).forEach((f) => f(0))
        vi.runOnlyPendingTimers()
      }
      expect(coloured(), 'with the rows').toEqual([false, false])
      frame()
      expect(coloured(), 'a frame later').toEqual([true, false])
      frame()
      expect(coloured(), 'two frames later').toEqual([true, true])
      expect(columns.right.value!.line(5999)).toEqual(columns.left.value!.line(5999))
      wrapper.unmount()
    } finally {
      vi.useRealTimers()
      vi.unstubAllGlobals()
    }
  })
})
