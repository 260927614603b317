// The window at the sizes people use, with the longest names they give: a 120-character branch
// in a repository whose folder name is 120 characters. The header's actions stay in the window
// and the name gives way; the sidebar, the Changes column and the stash field keep their
// minimums; long names stay on one line in the file list and a pull-request card.
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import type { Page } from '@playwright/test'
import { expect, onGitHub, test } from './fixtures'
import { longBranch, longFolder, longNamed, sizes } from './longNames'

const rectOf = (page: Page, selector: string) =>
  page.locator(selector).first().evaluate((e) => {
    const r = e.getBoundingClientRect()
    return { left: r.left, right: r.right, width: r.width, height: r.height }
  })


/** Whether the stash field's placeholder fits inside it, measured in the field's own font. */
async function stashPlaceholderFits(page: Page): Promise<boolean> {
  await page.keyboard.press('Control+3')
  const field = page.locator('#stash-name')
  await expect(field).toBeVisible()
  return field.evaluate((input: HTMLInputElement) => {
    const style = getComputedStyle(input)
    const context = document.createElement('canvas').getContext('2d')!
    context.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`
    const inner = input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight)
    return context.measureText(input.placeholder).width <= inner
  })
}

for (const size of sizes) {
  test(`at ${size.width} × ${size.height} a long branch and folder name give way to the header's actions`, async ({ openMain, newRepo }) => {
    const { dir } = longNamed(newRepo)
    const page = await openMain([dir])
    await page.setViewportSize(size)
    await expect(page.locator('[data-branch]')).toHaveText(longBranch, { timeout: 15000 })
    // a focused file adds blame to the header's actions
    await page.locator('[data-changed-file][data-path="a.txt"]').click()
    const header = page.locator('header')
    await expect(header.getByRole('button', { name: size.width >= 1440 ? 'Who last touched each line' : 'More' })).toBeAttached()
    const wide = size.width >= 1440
    const actions = wide ? ['Push', 'New branch', 'Who last touched each line', 'Refresh', 'Settings', 'Report a Problem'] : ['Push', 'More']
    for (const name of actions) {
      const box = await header.getByRole('button', { name, exact: true }).boundingBox()
      expect(box, `${name} is drawn`).not.toBeNull()
      expect(box!.x + box!.width, `${name} inside the window`).toBeLessThanOrEqual(size.width)
    }
    expect(await header.evaluate((e) => e.scrollWidth <= e.clientWidth), 'nothing runs past the header').toBe(true)
    // the repository's name keeps enough to be read, the branch is what gives way
    const name = await rectOf(page, '[data-repository-name]')
    expect(name.width, 'the name keeps its room').toBeGreaterThan(60)
    // the whole of both names is in the hint
    await page.locator('[data-repository-title]').hover()
    await expect(page.locator('[data-hint-detail]')).toHaveText(`${longFolder} · ${longBranch}`)

    // the file list's title is one line, cut with an ellipsis, the whole name in its tooltip
    const title = page.locator('[data-group] span')
    await expect(title).toHaveAttribute('title', longBranch)
    const line = await title.evaluate((e) => ({ height: e.getBoundingClientRect().height, cut: e.scrollWidth > e.clientWidth }))
    expect(line.height, 'one line').toBeLessThan(20)
    expect(line.cut).toBe(true)
  })

  test(`at ${size.width} × ${size.height} the sidebar, the Changes column and the stash field keep their minimums`, async ({ openMain, newRepo }) => {
    const { dir } = longNamed(newRepo)
    const page = await openMain([dir])
    const warnings: string[] = []
    page.on('console', (message) => { if (message.type() === 'warning' || message.type() === 'error') warnings.push(message.text()) })
    await page.setViewportSize(size)
    await expect(page.locator('[data-branch]')).toHaveText(longBranch, { timeout: 15000 })

    const sidebar = page.locator('[data-tour="repositories"]')
    await expect.poll(async () => (await sidebar.boundingBox())?.width ?? 0, { message: 'the sidebar at 150 px or more' })
      .toBeGreaterThanOrEqual(149.5)
    await expect(page.getByRole('button', { name: 'Add Repository' })).toBeVisible()
    await expect.poll(async () => (await page.locator('[data-file-list]').boundingBox())?.width ?? 0, { message: 'the Changes column at 340 px or more' })
      .toBeGreaterThanOrEqual(339.5)
    // every choice of the view switch is read whole
    const cut = await page.getByRole('radiogroup', { name: 'View' }).getByRole('radio').evaluateAll((radios) =>
      radios.filter((r) => r.scrollWidth > r.clientWidth).map((r) => r.textContent))
    expect(cut, 'view choices cut short').toEqual([])

    // the sidebar keeps its width in pixels as the window changes size
    const before = (await sidebar.boundingBox())!.width
    await page.setViewportSize({ width: size.width + 300, height: size.height })
    await expect.poll(async () => Math.abs(((await sidebar.boundingBox())?.width ?? 0) - before), 'the sidebar keeps its pixels')
      .toBeLessThanOrEqual(1.5)

    // the History view has one panel in its column, laid out whole
    await page.getByRole('radiogroup', { name: 'View' }).getByRole('radio', { name: 'History' }).click()
    await expect(page.getByTestId('history-row')).toHaveCount(1)
    await page.getByRole('radiogroup', { name: 'View' }).getByRole('radio', { name: 'Working tree' }).click()
    expect(warnings.filter((w) => w.includes('Invalid layout')), 'layout warnings').toEqual([])

    // the stash field shows its whole placeholder
    await page.setViewportSize(size)
    expect(await stashPlaceholderFits(page), 'the stash placeholder fits').toBe(true)
  })
}

test('the stash field shows its whole placeholder at 1400 px', async ({ openMain, newRepo }) => {
  const repo = newRepo()
  repo.write('a.txt', 'one\n')
  repo.commitAll('first')
  const page = await openMain([repo.dir])
  await page.setViewportSize({ width: 1400, height: 900 })
  expect(await stashPlaceholderFits(page)).toBe(true)
})

test('a pull request with a 120-character head branch stays inside its card', async ({ context, openMain, newRepo, gh, needs }) => {
  needs('change_chains')
  const repo = newRepo()
  repo.write('README.md', 'widgets\n')
  repo.commitAll('start')
  const remote = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'velmor-e2e-remote-')), 'origin.git')
  repo.git('init', '-q', '--bare', remote)
  repo.git('remote', 'add', 'origin', remote)
  repo.git('push', '-q', '-u', 'origin', 'main')
  await onGitHub(context)
  const fields = 'number,title,headRefName,baseRefName,isDraft,headRefOid,author,url,statusCheckRollup,latestReviews,mergeable,mergeStateStatus,reviewDecision,isCrossRepository'
  const request = {
    number: 7, title: 'A change with a very long branch', headRefName: longBranch, baseRefName: 'main', isDraft: false, headRefOid: '',
    author: { login: 'octo' }, url: 'https://github.com/octo/widgets/pull/7', statusCheckRollup: [], latestReviews: [],
    mergeable: 'MERGEABLE', mergeStateStatus: 'CLEAN', reviewDecision: '', isCrossRepository: false,
  }
  gh.on(['pr', 'list', '--state', 'open', '--limit', '100', '--json', fields], { stdout: JSON.stringify([request]) })
    .on(['stack', 'view', '--json'], { exit: 1, stderr: 'not on a stack' })
    .on(['pr', 'list'], { stdout: '[]' }, true)
  for (const size of sizes) {
    const page = await openMain([repo.dir])
    await page.setViewportSize(size)
    await page.keyboard.press('Control+5')
    const card = page.getByTestId('chain').first()
    await expect(card).toBeVisible({ timeout: 15000 })
    const inside = await card.evaluate((section) => {
      const outer = section.getBoundingClientRect()
      const out = [...section.querySelectorAll<HTMLElement>('*')].filter((e) => {
        const r = e.getBoundingClientRect()
        return r.width > 0 && (r.right > outer.right + 0.5 || r.left < outer.left - 0.5)
      })
      return out.map((e) => e.textContent?.slice(0, 40))
    })
    expect(inside, `at ${size.width}: parts past the card`).toEqual([])
    // the branch's whole name on hovering the Add a layer button's hint stays in the window
    await card.getByRole('button', { name: 'Add a layer' }).hover()
    const hint = page.locator('[data-hint]')
    await expect(hint).toBeVisible()
    const box = (await hint.boundingBox())!
    expect(box.x + box.width, 'the hint inside the window').toBeLessThanOrEqual(size.width)
    await page.close()
  }
})
