import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { keepTypedKeysInPlace } from './typedBeforeClick'

// The events as the page receives them after a busy stretch: the click first, then the keys
// typed before it, each with the time it was made.
function at<E extends Event>(event: E, time: number): E {
  Object.defineProperty(event, 'timeStamp', { value: time })
  return event
}

let summary: HTMLInputElement
let description: HTMLTextAreaElement
let entered: string[]

beforeEach(() => {
  document.body.innerHTML = '<input aria-label="Summary"><textarea aria-label="Description"></textarea>'
  summary = document.querySelector('input')!
  description = document.querySelector('textarea')!
  entered = []
  summary.addEventListener('keydown', (e) => { if (e.key === 'Enter') entered.push(summary.value) })
})
afterEach(() => { document.body.innerHTML = '' })

// Types `keys` (made at 1, 2, 3…) as the focused field receives them, unless the listener took them.
function arrive(keys: string[], time: (i: number) => number, options: KeyboardEventInit = {}): void {
  keys.forEach((key, i) => {
    const event = at(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...options }), time(i))
    const field = document.activeElement as HTMLInputElement
    if (field.dispatchEvent(event) && key.length === 1) {
      field.setRangeText(key, field.selectionStart ?? 0, field.selectionEnd ?? 0, 'end')
    }
  })
}

function clickInto(field: HTMLElement, time: number): void {
  document.dispatchEvent(at(new Event('pointerdown', { bubbles: true }), time))
  field.focus()
}

describe('keys typed before a click', () => {
  let installed = false
  beforeEach(() => {
    if (!installed) keepTypedKeysInPlace()
    installed = true
  })

  it.each([
    { name: 'typed before the click land in the field focused then', keys: [...'Second'], made: (i: number) => 10 + i, summary: 'Second', description: '' },
    { name: 'typed after the click stay in the field clicked', keys: [...'Second'], made: (i: number) => 200 + i, summary: '', description: 'Second' },
    { name: 'Backspace typed before the click deletes in the field focused then', keys: ['a', 'b', 'Backspace'], made: (i: number) => 10 + i, summary: 'a', description: '' },
  ])('$name', ({ keys, made, summary: inSummary, description: inDescription }) => {
    summary.focus()
    clickInto(description, 100)
    arrive(keys, made)
    expect([summary.value, description.value]).toEqual([inSummary, inDescription])
  })

  it('hands Enter typed before the click to the field it was typed in', () => {
    summary.focus()
    arrive([...'S'], () => 5)
    clickInto(description, 100)
    arrive([...'econd', 'Enter'], (i) => 10 + i)
    expect(entered).toEqual(['Second'])
    expect(description.value).toBe('')
  })

  it('leaves keys with a command modifier where they arrive', () => {
    summary.focus()
    clickInto(description, 100)
    arrive(['a'], () => 10, { ctrlKey: true })
    expect(summary.value).toBe('')
  })
})
