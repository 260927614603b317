import type { Page } from '@playwright/test'
import { expect, test } from './fixtures'

/** The menu's theme toggle, through the command palette. */
async function toggleTheme(page: Page): Promise<void> {
  const box = page.getByRole('combobox')
  await page.keyboard.press('Control+K')
  await expect(box).toBeVisible()
  await box.fill('toggle theme')
  await page.getByRole('option', { name: /Toggle Theme/ }).waitFor()
  await box.press('Enter')
  await box.waitFor({ state: 'detached' })
}

test('a failing command shows an error toast with title, detail and an 8-second life; right click copies it', async ({ openMain, needs }) => {
  needs('repository_snapshot')
  const page = await openMain(['/nonexistent/velmor-e2e'])
  const toast = page.locator('[data-sonner-toast][data-type="error"]').first()
  await toast.waitFor({ timeout: 10000 })
  const title = (await toast.locator('[data-title]').textContent())?.trim() ?? ''
  const description = toast.locator('[data-description]')
  const detail = (await description.count()) > 0 ? ((await description.textContent())?.trim() ?? '') : ''
  expect(title, 'the toast names the failure').toContain('could not run git')
  const life = await toast.evaluate((el) => getComputedStyle(el).getPropertyValue('--toast-life').trim())
  expect(life, 'toast life').toBe('8000ms')
  expect(await toast.evaluate((el) => el.classList.contains('toast-life')), 'the toast carries the life bar').toBe(true)
  await toast.click({ button: 'right' })
  await page.locator('[data-sonner-toast]', { hasText: 'Copied' }).waitFor({ timeout: 5000 })
  const copied = await page.evaluate(() => navigator.clipboard.readText())
  expect(copied, 'copied text').toBe(detail ? `${title}\n\n${detail}` : title)
})

test('a console error, an uncaught error and an unhandled rejection each fail the test, unless declared', async ({ open, pageErrors }) => {
  const page = await open('index.html')
  await page.locator('header').waitFor()
  await page.evaluate(() => {
    console.error('probe: logged')
    setTimeout(() => { throw new Error('probe: thrown') })
    void Promise.reject(new Error('probe: rejected'))
  })
  await expect.poll(() => pageErrors.unexpected().length, 'errors seen').toBe(3)
  const seen = pageErrors.unexpected().join('\n')
  for (const text of ['probe: logged', 'Error: probe: thrown', 'Error: probe: rejected']) expect(seen).toContain(text)
  pageErrors.expect(/probe: /)
  expect(pageErrors.unexpected(), 'what is left once declared').toEqual([])
})

test('choosing dark in one page repaints a second page', async ({ open }) => {
  const first = await open('index.html')
  const second = await open('index.html')
  await first.locator('header').waitFor()
  await second.locator('header').waitFor()
  const isDark = (p: typeof first) => p.evaluate(() => document.documentElement.classList.contains('dark'))
  const before = await isDark(second)
  await toggleTheme(first)
  await second.waitForFunction((was) => document.documentElement.classList.contains('dark') !== was, before, { timeout: 5000 })
  expect(await isDark(first), 'first page appearance').toBe(!before)
  expect(await first.evaluate(() => localStorage.getItem('kelvrin.theme')), 'stored theme').toBe(before ? 'light' : 'dark')
  // a fresh page paints the stored theme before any module runs
  const third = await open('index.html')
  expect(await isDark(third), 'pre-painted appearance').toBe(!before)
})

test('the editor font {size: 14} gives 21 px code rows', async ({ open }) => {
  const page = await open('index.html')
  await page.evaluate(() => localStorage.setItem('kelvrin.editorFont', JSON.stringify({ size: 14 })))
  await page.reload()
  await page.locator('header').waitFor()
  const height = await page.evaluate(() => {
    const row = document.createElement('div')
    row.className = 'code-line'
    row.textContent = 'const x = 1'
    document.body.append(row)
    return row.getBoundingClientRect().height
  })
  expect(height, 'row height').toBe(21)
})

test('every storage key the pages write is a known key', async ({ open }) => {
  const page = await open('index.html')
  await page.evaluate(() => localStorage.clear())
  await page.reload()
  await page.locator('header').waitFor()
  await toggleTheme(page)
  await toggleTheme(page)
  const written = await page.evaluate(() => Object.keys(localStorage))
  const known = new Set([
    'kelvrin.theme', 'kelvrin.editorFont', 'kelvrin.tab', 'kelvrin.changesView', 'kelvrin.diffView',
    'kelvrin.compressDiff', 'kelvrin.wrapLines', 'kelvrin.stackDirection', 'kelvrin.repositories',
    'kelvrin.repositorySettings', 'kelvrin.forges', 'kelvrin.inbox.organizations', 'kelvrin.collapsedOrganizations',
    'velmor.worktreeFor', 'velmor.shortcuts', 'velmor.palettePicks', 'velmor.introduced', 'velmor.headerTexts',
    'velmor.inboxOffered', 'editor', 'terminal',
  ])
  expect(written, 'the theme was stored').toContain('kelvrin.theme')
  for (const key of written) {
    expect(known.has(key) || key.startsWith('kelvrin.layout.') || key.startsWith('reka:kelvrin.layout.'), `unknown storage key ${key}`).toBe(true)
  }
  expect(await page.evaluate(() => localStorage.getItem('kelvrin.theme')), 'stored value matches the appearance').toBe(
    await page.evaluate(() => (document.documentElement.classList.contains('dark') ? 'dark' : 'light')))
})
