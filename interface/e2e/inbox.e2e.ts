// The Inbox pane against a fake gh: the open pull requests of two organizations in one list,
// read again on the pane's period (the page's clock jumps ahead), and a request of a repository
// not cloned here opened for review through the review cache, which fetches from a local bare
// repository standing in for GitHub. Also what the window does with the forge poll's events.
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import type { Page } from '@playwright/test'
import { expect, palette, test, type FakeGh, type Repo } from './fixtures'

const searchFields = 'number,title,repository,author,createdAt,url,isDraft'
const viewFields = 'number,title,headRefName,baseRefName,isDraft,headRefOid,author,url,statusCheckRollup,mergeable,mergeStateStatus,reviewDecision'
const hoursAgo = (hours: number) => new Date(Date.now() - hours * 3_600_000).toISOString()
const found = (number: number, repository: string, title: string, hours: number, isDraft = false) => ({
  number, title, repository: { name: repository, nameWithOwner: `x/${repository}` }, author: { login: 'octo' },
  createdAt: hoursAgo(hours), url: `https://github.com/x/${repository}/pull/${number}`, isDraft,
})

function search(gh: FakeGh, owner: string, results: unknown[]): void {
  gh.on(['search', 'prs', `--owner=${owner}`, '--state', 'open', '--limit', '200', '--json', searchFields],
    { stdout: JSON.stringify(results) })
}

/** acme/web on GitHub, stood in for by a bare repository holding main and refs/pull/7/head. */
function acmeWeb(newRepo: () => Repo): string {
  const author = newRepo()
  author.write('a.txt', 'one\ntwo\nthree\n')
  author.commitAll('start')
  const hosting = fs.mkdtempSync(path.join(os.tmpdir(), 'velmor-e2e-github-'))
  const bare = path.join(hosting, 'web.git')
  author.git('init', '-q', '--bare', bare)
  author.git('push', '-q', bare, 'main')
  author.git('switch', '-q', '-c', 'feature')
  author.write('a.txt', 'one\n2\nthree\n')
  author.commitAll('work')
  author.git('push', '-q', bare, 'feature:refs/pull/7/head')
  return bare
}

/** A clone of `slug` on GitHub as far as its remote says: nothing is ever fetched from it. */
function cloneOf(newRepo: () => Repo, slug: string): Repo {
  const repo = newRepo()
  repo.git('remote', 'add', 'origin', `https://github.com/${slug}.git`)
  return repo
}

const view = {
  number: 7, title: 'Numbers as digits', headRefName: 'feature', baseRefName: 'main', isDraft: false, headRefOid: '',
  author: { login: 'octo' }, url: 'https://github.com/acme/web/pull/7', statusCheckRollup: [], mergeable: 'MERGEABLE',
  mergeStateStatus: 'CLEAN', reviewDecision: '',
}

/** What gh answers: the two organizations' searches and what reviewing acme/web#7 asks. */
function answers(gh: FakeGh, acme: unknown[]): void {
  gh.clear()
  search(gh, 'acme', acme)
  search(gh, 'zeta', [found(3, 'app', 'Zeta work', 5)])
  gh.on(['pr', 'view', '7', '--repo', 'acme/web', '--json', viewFields], { stdout: JSON.stringify(view) })
    .on(['pr', 'view', '7', '--json', 'url', '--jq', '.url'], { stdout: 'https://github.com/acme/web/pull/7\n' })
    .on(['api', 'user', '--jq', '.login'], { stdout: 'me\n' })
    .on(['api', 'graphql', '-F'], { stdout: '{"data":{"repository":{"pullRequest":{"reviewThreads":{"nodes":[]}}}}}' }, true)
}

test('lists two organizations, reads them again on its period, and opens a request through the review cache', async ({ context, openMain, newRepo, gh, workspace }) => {
  // three repositories, a minute of page time and a fetch into the review cache: slow on a busy machine
  test.slow()
  const bare = acmeWeb(newRepo)
  const web = cloneOf(newRepo, 'acme/elsewhere')
  const app = cloneOf(newRepo, 'zeta/app')
  // Only the review cache's repositories reach acme/web, and they reach the bare stand-in.
  const home = workspace.env.HOME!
  const cache = workspace.env.XDG_CACHE_HOME ?? path.join(home, '.cache')
  const redirect = path.join(home, 'acme-web.gitconfig')
  fs.writeFileSync(redirect, `[url "${bare.replace(/\.git$/, '')}"]\n\tinsteadOf = https://github.com/acme/web\n`)
  web.git('config', '--global', `includeIf.gitdir:${cache}/.path`, redirect)
  answers(gh, [found(7, 'web', 'Numbers as digits', 2), found(5, 'api', 'Older one', 50, true)])

  await context.clock.install()
  const page = await openMain([web.dir, app.dir])
  await page.getByRole('button', { name: /^Inbox/ }).click()

  const pane = page.locator('[data-tour="inbox-pane"]')
  const rows = pane.getByRole('listitem')
  await expect(rows).toHaveCount(3, { timeout: 20_000 })
  await expect(pane.locator('[data-inbox-count]')).toHaveText('3 across 2 organizations')
  await expect(rows.nth(0)).toContainText('Numbers as digits')
  await expect(rows.nth(0)).toContainText('acme/web · octo · 2 hours ago')
  await expect(rows.nth(0)).toContainText('Fetch')
  await expect(rows.nth(1)).toContainText('zeta/app')
  await expect(rows.nth(2)).toContainText('Draft')

  // A minute later the pane asks again, and a new request shows at the top. (A read still
  // running then, the sidebar's count's at the start, would answer the minute's tick too, with
  // what gh said before: a read of the same repositories is shared.)
  await expect(pane).toHaveAttribute('aria-busy', 'false')
  answers(gh, [found(9, 'web', 'Brand new', 0.5), found(7, 'web', 'Numbers as digits', 2), found(5, 'api', 'Older one', 50, true)])
  await page.clock.fastForward(61_000)
  await expect(rows).toHaveCount(4)
  await expect(rows.nth(0)).toContainText('Brand new')
  expect(gh.calls().filter((c) => c.args[0] === 'search').length).toBeGreaterThanOrEqual(4)

  // Opening one reviews it from the cache, under its forge name.
  await pane.locator('[data-request="acme#7"]').click()
  const review = page.locator('[data-review-pane]')
  await expect(review.getByText('octo · feature → main')).toBeVisible({ timeout: 30_000 })
  await expect(review.locator('[data-file="a.txt"]')).toBeVisible({ timeout: 30_000 })
  await expect(page.locator('header').getByText('acme/web')).toBeVisible()
  expect(fs.existsSync(path.join(cache, 'app.velmor.Velmor', 'reviews'))).toBe(true)
})

const listFields = 'number,title,headRefName,baseRefName,isDraft,headRefOid,author,url,statusCheckRollup,latestReviews,mergeable,mergeStateStatus,reviewDecision'
const listed = (number: number, title: string) => ({ ...view, number, title, headRefName: `feature-${number}`, latestReviews: [] })

/** Sends an event to every window, as the backend's forge poll does. */
async function emitFromBackend(page: Page, event: string, payload: unknown): Promise<void> {
  const token = new URL(page.url()).searchParams.get('token') ?? ''
  const status = await page.evaluate(async ([event, payload, token]) => {
    const answer = await fetch('/__velmor/invoke', {
      method: 'POST', headers: { 'content-type': 'application/json', 'x-velmor-token': token as string },
      body: JSON.stringify({ cmd: 'plugin:event|emit', args: { event, payload } }),
    })
    return answer.status
  }, [event, payload, token] as const)
  expect(status).toBe(200)
}

test('a poll sets the open count, and a clicked notice opens its request for review', async ({ openMain, newRepo, gh }) => {
  const repo = cloneOf(newRepo, 'acme/web')
  gh.on(['pr', 'list', '--state', 'open', '--limit', '50', '--json', listFields],
    { stdout: JSON.stringify([listed(7, 'Numbers as digits'), listed(8, 'Letters as words')]) })
    .on(['api', 'user', '--jq', '.login'], { stdout: 'me\n' })
  const page = await openMain([repo.dir])
  const tab = page.locator('[data-tab="requests"]')
  await expect(tab).toContainText('2', { timeout: 20_000 })
  // The watch's own first read has been sent on before ours is.
  await expect.poll(() => {
    const calls = gh.calls()
    const login = calls.findIndex((c) => c.args[0] === 'api')
    return login >= 0 && calls.slice(login + 1).some((c) => c.args[0] === 'pr')
  }, { timeout: 20_000 }).toBe(true)
  await page.waitForTimeout(500)

  await emitFromBackend(page, 'changes-polled', [listed(7, 'a'), listed(8, 'b'), listed(9, 'c')])
  await expect(tab).toContainText('3')

  await emitFromBackend(page, 'notice-clicked', { kind: 'opened', number: 8, title: 'Letters as words', author: 'octo' })
  const review = page.locator('[data-review-pane]')
  await expect(review.getByText('Letters as words')).toBeVisible({ timeout: 20_000 })
  await expect(review.getByText('octo · feature-8 → main')).toBeVisible()
})

test('is offered with gh installed though no repository has a GitHub owner, and says there is nothing to search', async ({ openMain, newRepo }) => {
  const repo = newRepo()
  repo.write('README.md', 'local only\n')
  repo.commitAll('first')
  const page = await openMain([repo.dir])
  await expect(page.locator('[data-branch]')).toHaveText('main', { timeout: 15000 })
  await expect(page.locator('[data-tour="inbox"]')).toBeVisible()

  const box = await palette(page)
  await box.fill('Inbox')
  await page.getByRole('option', { name: /^Inbox/ }).first().click()
  await expect(page.getByText('No GitHub organization among your repositories, so there is nothing to search.')).toBeVisible()
})
