import { describe, expect, it } from 'vitest'
import { warmFileList } from './listWarmUp'

describe('the file list drawn before the first snapshot', () => {
  it('draws its made-up rows out of the page and leaves nothing behind', async () => {
    document.body.innerHTML = '<div id="app"></div>'
    const observed: MutationRecord[] = []
    const observer = new MutationObserver((records) => observed.push(...records))
    observer.observe(document, { childList: true, subtree: true, attributes: true })
    // drawing nothing (a prop renamed, a fault swallowed) would warm nothing
    expect(await warmFileList()).toBe(3)
    await new Promise((resolve) => setTimeout(resolve, 50))
    observer.disconnect()
    expect(observed).toEqual([])
    expect(document.body.innerHTML).toBe('<div id="app"></div>')
  })
})
