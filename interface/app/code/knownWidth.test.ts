import { afterEach, describe, expect, it, vi } from 'vitest'
import { createApp, defineComponent, h, nextTick, withDirectives } from 'vue'
import { SplitterGroup, SplitterPanel, SplitterResizeHandle } from 'reka-ui'
import { vKnownWidth } from './knownWidth'

// A real splitter group of two panels, as the diff pane draws its columns, under the directive.
function mountGroup(width: number) {
  const host = document.createElement('div')
  document.body.append(host)
  const layouts: number[][] = []
  const app = createApp(defineComponent(() => () =>
    withDirectives(
      h(SplitterGroup, { direction: 'horizontal', onLayout: (l: number[]) => layouts.push(l) }, () => [
        h(SplitterPanel, { defaultSize: 30, minSize: 5 }),
        h(SplitterResizeHandle),
        h(SplitterPanel, { defaultSize: 70, minSize: 5 }),
      ]),
      [[vKnownWidth, width]],
    )))
  app.mount(host)
  const group = host.querySelector<HTMLElement>('[data-panel-group]')!
  return { group, layouts, done: () => { app.unmount(); host.remove() } }
}

describe('vKnownWidth', () => {
  afterEach(() => vi.restoreAllMocks())

  it('answers the group\'s read as it mounts without laying the page out, and leaves later reads to the element', async () => {
    const own = vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect')
    const { group, layouts, done } = mountGroup(800)
    await nextTick()
    expect(layouts.at(-1)).toEqual([30, 70])
    expect(own.mock.contexts).not.toContain(group)
    // a drag measures the element as it is then: the width it mounted with is long gone
    own.mockClear()
    group.getBoundingClientRect()
    expect(own.mock.contexts).toContain(group)
    done()
  })

  it('leaves the group to measure itself while no width is known', async () => {
    const own = vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect')
    const { group, layouts, done } = mountGroup(0)
    await nextTick()
    expect(layouts.at(-1)).toEqual([30, 70])
    expect(own.mock.contexts).toContain(group)
    done()
  })
})
