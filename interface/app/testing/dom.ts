// Helpers for component tests that drive dialogs through the document, as a person would.
import { flushPromises } from '@vue/test-utils'

/** The first element matching `selector` whose trimmed text is exactly `text`. */
export function byText(selector: string, text: string): HTMLElement {
  const found = [...document.querySelectorAll<HTMLElement>(selector)].find((e) => e.textContent?.trim() === text)
  if (!found) throw new Error(`no ${selector} reading ${text}`)
  return found
}

/** Puts `value` in a text box as typing would, and lets the component react. */
export async function type(element: Element, value: string): Promise<void> {
  const input = element as HTMLInputElement
  input.value = value
  input.dispatchEvent(new Event('input'))
  await flushPromises()
}
