import { assert, equal, test } from './harness'

test('a failing command shows an error toast with title, detail and an 8-second life; right click copies it', async (t) => {
  const page = await t.open('index.html', { root: '/nonexistent/velmor-e2e' })
  const toast = page.locator('[data-sonner-toast][data-type="error"]').first()
  await toast.waitFor({ timeout: 10000 })
  const title = (await toast.locator('[data-title]').textContent())?.trim() ?? ''
  const description = toast.locator('[data-description]')
  const detail = (await description.count()) > 0 ? ((await description.textContent())?.trim() ?? '') : ''
  assert(title.includes('could not run git'), `the toast names the failure: ${title}`)
  const life = await toast.evaluate((el) => getComputedStyle(el).getPropertyValue('--toast-life').trim())
  equal(life, '8000ms', 'toast life')
  assert(await toast.evaluate((el) => el.classList.contains('toast-life')), 'the toast carries the life bar')
  await toast.click({ button: 'right' })
  await page.locator('[data-sonner-toast]', { hasText: 'Copied' }).waitFor({ timeout: 5000 })
  const copied = await page.evaluate(() => navigator.clipboard.readText())
  equal(copied, detail ? `${title}\n\n${detail}` : title, 'copied text')
}, ['repository_snapshot'])

test('choosing dark in one page repaints a second page', async (t) => {
  const first = await t.open('index.html')
  const second = await t.open('index.html')
  await first.locator('[data-testid="version"]').waitFor()
  await second.locator('[data-testid="version"]').waitFor()
  const isDark = (p: typeof first) => p.evaluate(() => document.documentElement.classList.contains('dark'))
  const before = await isDark(second)
  await first.getByRole('button', { name: 'Toggle theme' }).click()
  await second.waitForFunction((was) => document.documentElement.classList.contains('dark') !== was, before, { timeout: 5000 })
  equal(await isDark(first), !before, 'first page appearance')
  equal(await first.evaluate(() => localStorage.getItem('kelvrin.theme')), before ? 'light' : 'dark', 'stored theme')
  // a fresh page paints the stored theme before any module runs
  const third = await t.open('index.html')
  equal(await isDark(third), !before, 'pre-painted appearance')
})

test('the editor font {size: 14} gives 21 px code rows', async (t) => {
  const page = await t.open('index.html')
  await page.evaluate(() => localStorage.setItem('kelvrin.editorFont', JSON.stringify({ size: 14 })))
  await page.reload()
  await page.locator('[data-testid="version"]').waitFor()
  const height = await page.evaluate(() => {
    const row = document.createElement('div')
    row.className = 'code-line'
    row.textContent = 'const x = 1'
    document.body.append(row)
    return row.getBoundingClientRect().height
  })
  equal(height, 21, 'row height')
})

test('every storage key the pages write is a known key', async (t) => {
  const page = await t.open('index.html')
  await page.evaluate(() => localStorage.clear())
  await page.reload()
  await page.locator('[data-testid="version"]').waitFor()
  await page.getByRole('button', { name: 'Toggle theme' }).click()
  await page.getByRole('button', { name: 'Toggle theme' }).click()
  const written = await page.evaluate(() => Object.keys(localStorage))
  const known = new Set([
    'kelvrin.theme', 'kelvrin.editorFont', 'kelvrin.tab', 'kelvrin.changesView', 'kelvrin.diffView',
    'kelvrin.compressDiff', 'kelvrin.wrapLines', 'kelvrin.stackDirection', 'kelvrin.repositories',
    'kelvrin.repositorySettings', 'kelvrin.forges', 'kelvrin.inbox.organizations', 'kelvrin.collapsedOrganizations',
    'velmor.worktreeFor', 'velmor.shortcuts', 'velmor.palettePicks', 'velmor.introduced', 'editor', 'terminal',
  ])
  assert(written.includes('kelvrin.theme'), 'the theme was stored')
  for (const key of written) assert(known.has(key) || key.startsWith('kelvrin.layout.') || key.startsWith('reka:kelvrin.layout.'), `unknown storage key ${key}`)
  equal(await page.evaluate(() => localStorage.getItem('kelvrin.theme')), await page.evaluate(() =>
    document.documentElement.classList.contains('dark') ? 'dark' : 'light'), 'stored value matches the appearance')
})
