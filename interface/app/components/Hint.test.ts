// A hint puts nothing around its element: the element a page wrote stays the one in the
// document, with its own ref, listeners and attributes, and stays the same element (keeping its
// focus) when its hint opens and closes.
import { describe, expect, it } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { defineComponent, ref } from 'vue'
import { displayShortcut } from '../shortcutText'
import Hint from './Hint.vue'
import HintLayer from './HintLayer.vue'
import { hintLayer } from './hintLayer'

const Page = defineComponent({
  components: { Hint, HintLayer },
  setup() {
    const button = ref<HTMLButtonElement | null>(null)
    const focusCount = ref(0)
    return { button, focusCount }
  },
  template: `
    <div data-page>
      <Hint text="Take ours" shortcut="Alt+ArrowLeft">
        <button ref="button" type="button" aria-describedby="own-text" data-take @focus="focusCount++">›</button>
      </Hint>
      <Hint text="Next conflict"><!-- a comment first --><button type="button" data-next>v</button></Hint>
      <HintLayer />
    </div>`,
})

describe('Hint', () => {
  it('keeps the element as written and the same element while its hint opens by the keyboard', async () => {
    const page = mount(Page, { attachTo: document.body })
    const take = page.get('[data-take]').element as HTMLButtonElement
    expect(take.parentElement?.hasAttribute('data-page'), 'nothing around the element').toBe(true)
    expect((page.vm as unknown as { button: HTMLButtonElement }).button, "the page's ref").toBe(take)

    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Tab' }))
    take.focus()
    await flushPromises()
    expect((page.vm as unknown as { focusCount: number }).focusCount, 'its own listener still runs').toBe(1)
    expect(hintLayer.open).toBe(true)
    expect(hintLayer.anchor).toBe(take)
    expect(take.getAttribute('aria-describedby'), 'its own description wins').toBe('own-text')
    expect(document.querySelector('[data-hint]')?.textContent).toContain('Take ours')
    expect(document.querySelector('[data-hint] kbd')?.textContent, 'its shortcut as the page shows it').toBe(displayShortcut('Alt+ArrowLeft'))

    const next = page.get('[data-next]').element as HTMLButtonElement
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Tab' }))
    next.focus()
    await flushPromises()
    expect(hintLayer.anchor, 'one hint at a time').toBe(next)
    expect(next.getAttribute('aria-describedby'), 'described by the open hint').toBe(hintLayer.contentId)
    expect(page.get('[data-take]').element, 'the same element throughout').toBe(take)
    expect(document.activeElement).toBe(next)

    next.blur()
    await flushPromises()
    expect(hintLayer.open).toBe(false)
    expect(next.hasAttribute('aria-describedby')).toBe(false)
    page.unmount()
    expect(hintLayer.anchor, 'an unmounted hint leaves nothing held').toBe(null)
  })

  it('reads a detail given as a reader while it shows, so it follows the page without the page drawing it again', async () => {
    const branch = ref('main')
    let drawn = 0
    const Title = defineComponent({
      components: { Hint, HintLayer },
      setup() {
        const detail = () => `repo · ${branch.value}`
        return { detail, drawn: () => ++drawn }
      },
      template: `<div><Hint text="Switch branch" :detail="detail"><button type="button" data-title>{{ drawn() && 'repo' }}</button></Hint><HintLayer /></div>`,
    })
    const page = mount(Title, { attachTo: document.body })
    const title = page.get('[data-title]').element as HTMLButtonElement
    branch.value = 'topic'
    await flushPromises()
    expect(drawn, 'the page is not drawn again for the detail').toBe(1)

    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Tab' }))
    title.focus()
    await flushPromises()
    expect(document.querySelector('[data-hint-detail]')?.textContent).toBe('repo · topic')
    branch.value = 'other'
    await flushPromises()
    expect(document.querySelector('[data-hint-detail]')?.textContent, 'a change shows while it is open').toBe('repo · other')
    title.blur()
    page.unmount()
  })
})
