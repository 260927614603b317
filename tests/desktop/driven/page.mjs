// Finding and using what a page shows, through the WebDriver session: elements are found by
// what a user reads (a button's name, a field's label) in a script run in the page, then
// clicked and typed into through the driver, as real input to WebKit.
import { until } from './harness.mjs'

export const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf'
export const Keys = { enter: '\uE007', escape: '\uE00C', alt: '\uE00A', control: '\uE009', shift: '\uE008', down: '\uE015', up: '\uE013' }

/** Runs `fn(...args)` in the current window's page and answers its (awaited) value. */
export function inPage(browser, fn, ...args) {
  return browser.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     Promise.resolve().then(() => (${fn}).apply(null, Array.prototype.slice.call(arguments, 0, -1)))
       .then((value) => done({ value }), (error) => done({ error: String(error && error.stack || error) }))`,
    args,
  ).then((answer) => {
    if (answer && answer.error) throw new Error(answer.error)
    return answer?.value
  })
}

// In the page: the visible element of `kind` that a user would call `name`.
function finder(kind, name, within) {
  const root = within ? document.querySelector(within) : document
  if (!root) return null
  const visible = (e) => {
    const r = e.getBoundingClientRect()
    return r.width > 0 && r.height > 0 && getComputedStyle(e).visibility !== 'hidden'
  }
  const text = (e) => (e.getAttribute('aria-label') ?? e.textContent ?? '').replace(/\s+/g, ' ').trim()
  const labelled = (e) => {
    if (e.getAttribute('aria-label')) return e.getAttribute('aria-label')
    const by = e.getAttribute('aria-labelledby')
    if (by) return by.split(' ').map((id) => document.getElementById(id)?.textContent ?? '').join(' ').trim()
    if (e.id) { const l = document.querySelector(`label[for="${CSS.escape(e.id)}"]`); if (l) return l.textContent.trim() }
    return e.closest('label')?.textContent.trim() ?? ''
  }
  const all = (selector) => [...root.querySelectorAll(selector)].filter(visible)
  switch (kind) {
    case 'button': return all('button, [role="button"], [role="menuitem"], [role="tab"], [role="option"]').find((e) => text(e) === name) ?? null
    case 'field': return all('input, textarea, [role="combobox"]').find((e) => labelled(e) === name || e.getAttribute('placeholder') === name) ?? null
    case 'tab': return all('[role="tab"]').find((e) => text(e).startsWith(name)) ?? null
    case 'checkbox': return all('[role="checkbox"], input[type="checkbox"]').find((e) => labelled(e) === name) ?? null
    case 'css': return all(name)[0] ?? null
    case 'text': return all('body *').find((e) => e.children.length === 0 && e.textContent.includes(name)) ?? null
  }
  return null
}

/** Waits for the element and answers its WebDriver reference. */
export async function find(browser, kind, name, within) {
  const found = await until(`${kind} "${name}"`, () => inPage(browser, finder, kind, name, within ?? null))
  return found[ELEMENT]
}

export async function click(browser, kind, name, within) {
  const id = await find(browser, kind, name, within)
  await browser.elementClick(id)
  return id
}

/** Replaces a field's text by typing, as a user does. */
export async function fill(browser, label, text) {
  const id = await find(browser, 'field', label)
  await browser.elementClear(id)
  await browser.elementSendKeys(id, text)
  return id
}

/** Presses keys together (modifiers first), then lets them go. */
export async function press(browser, ...keys) {
  const down = keys.map((value) => ({ type: 'keyDown', value }))
  const up = [...keys].reverse().map((value) => ({ type: 'keyUp', value }))
  await browser.performActions([{ type: 'key', id: 'keyboard', actions: [...down, ...up] }])
  await browser.releaseActions()
}

export const shows = (browser, text, within) => until(`"${text}" on the page`, () => inPage(browser, finder, 'text', text, within ?? null))

/** Seeds the interface's list of repositories (and any other stored choice) and reloads the page with it open. */
export async function openRepositories(browser, roots, stored = {}) {
  await until('the main page', () => inPage(browser, () => document.readyState === 'complete' && !!document.querySelector('#app')?.childElementCount))
  await inPage(browser, (list, more) => {
    localStorage.setItem('kelvrin.repositories', JSON.stringify({ roots: list, current: list[0] ?? null }))
    localStorage.setItem('velmor.introduced', 'true')
    for (const [key, value] of Object.entries(more)) localStorage.setItem(key, value)
  }, roots, stored)
  await browser.navigateTo(await browser.getUrl())
  await until('the header', () => inPage(browser, () => !!document.querySelector('header')))
}
