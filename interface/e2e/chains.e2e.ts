// The chains pane against the fake gh: the open pull requests drawn as two chains, the bottom
// layer merged from its row (the pane reloads and shows what is left), and the reload every
// minute while the pane shows.
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import type { BrowserContext, Page } from '@playwright/test'
import { expect, onGitHub, test, toastShown, type Repo } from './fixtures'

const chainFields = 'number,title,headRefName,baseRefName,isDraft,headRefOid,author,url,statusCheckRollup,latestReviews,mergeable,mergeStateStatus,reviewDecision,isCrossRepository'
const openList = ['pr', 'list', '--state', 'open', '--limit', '100', '--json', chainFields]
const request = (number: number, base: string, head: string, title: string) => ({
  number, title, headRefName: head, baseRefName: base, isDraft: false, headRefOid: '', author: { login: 'octo' },
  url: `https://github.com/octo/widgets/pull/${number}`, statusCheckRollup: [{ status: 'COMPLETED', conclusion: 'SUCCESS' }],
  latestReviews: [], mergeable: 'MERGEABLE', mergeStateStatus: 'CLEAN', reviewDecision: '', isCrossRepository: false,
})
const before = [request(3, 'main', 'parser', 'Read the new format'), request(5, 'parser', 'writer', 'Write it back'),
  request(4, 'main', 'docs', 'Say so in the guide')]
// After #3 merged, #5 sits on main.
const after = [{ ...request(5, 'main', 'writer', 'Write it back') }, request(4, 'main', 'docs', 'Say so in the guide'),
  request(6, 'main', 'tests', 'Test both ways')]

/** A repository whose origin is a local bare one; the window is told it is on GitHub. */
async function onGitHubRepository(context: BrowserContext, newRepo: () => Repo): Promise<Repo> {
  const repo = newRepo()
  repo.write('README.md', 'widgets\n')
  repo.commitAll('start')
  const remote = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'velmor-e2e-remote-')), 'origin.git')
  repo.git('init', '-q', '--bare', remote)
  repo.git('remote', 'add', 'origin', remote)
  repo.git('push', '-q', '-u', 'origin', 'main')
  await onGitHub(context)
  return repo
}

const layer = (page: Page, number: number) => page.locator(`[data-layer="${number}"]`)

test('lists two chains, merges the bottom layer and reloads', async ({ context, openMain, newRepo, gh, needs }) => {
  needs('change_chains', 'merge_chain', 'merge_method_warning')
  const repo = await onGitHubRepository(context, newRepo)
  gh.on(openList, { stdout: JSON.stringify(before) })
    .on(['stack', 'view', '--json'], { exit: 1, stderr: 'not on a stack' })
    .on(['repo', 'view', '--json', 'mergeCommitAllowed,squashMergeAllowed,rebaseMergeAllowed'],
      { stdout: '{"mergeCommitAllowed":true,"squashMergeAllowed":true,"rebaseMergeAllowed":false}' })
    // Slow enough for the forge to be told, meanwhile, that #3 is gone.
    .on(['pr', 'merge', '3', '--squash', '--delete-branch'], { stdout: 'Squashed and merged\n', delay_ms: 1500 })
    .on(['pr', 'list'], { stdout: '[]' }, true)

  const page = await openMain([repo.dir])
  await page.locator('[data-tab="requests"]').click()
  const pane = page.getByTestId('chains-pane')
  await expect(pane.getByTestId('chains-count')).toHaveText('3 open in 2 chains', { timeout: 15000 })
  const chains = pane.getByTestId('chain')
  await expect(chains).toHaveCount(2)
  // The tip is listed first, and the stack is one GitHub has not been told about.
  await expect(chains.nth(0).getByTestId('layer')).toHaveText([/#5/, /#3/])
  await expect(chains.nth(0)).toContainText('2 layers')
  await expect(chains.nth(0)).toContainText('not registered')
  await expect(chains.nth(1).getByTestId('layer')).toHaveText([/#4/])
  await expect(layer(page, 5).getByRole('button', { name: 'Merge 2' })).toBeVisible()

  await layer(page, 3).getByRole('button', { name: 'Merge', exact: true }).click()
  await expect.poll(() => gh.calls().some((c) => c.args[1] === 'merge')).toBe(true)
  gh.answerAgain(openList, { stdout: JSON.stringify(after) })
  await toastShown(page, 'Merged 1 change')
  await expect(pane.getByTestId('chains-count')).toHaveText('3 open in 3 chains')
  await expect(layer(page, 3)).toHaveCount(0)
  expect(gh.calls().filter((c) => c.args[0] === 'pr' && c.args[1] === 'merge').map((c) => c.args))
    .toEqual([['pr', 'merge', '3', '--squash', '--delete-branch']])
})

test('reloads every minute while it shows', async ({ context, openMain, newRepo, gh, needs }) => {
  needs('change_chains')
  await context.clock.install()
  const repo = await onGitHubRepository(context, newRepo)
  gh.on(openList, { stdout: JSON.stringify(before) })
    .on(['stack', 'view', '--json'], { exit: 1, stderr: 'not on a stack' })
    .on(['repo', 'view'], { stdout: '{"mergeCommitAllowed":true,"squashMergeAllowed":true,"rebaseMergeAllowed":true}' }, true)
    .on(['pr', 'list'], { stdout: '[]' }, true)

  const page = await openMain([repo.dir])
  await page.locator('[data-tab="requests"]').click()
  const count = page.getByTestId('chains-count')
  await expect(count).toHaveText('3 open in 2 chains', { timeout: 15000 })
  gh.answerAgain(openList, { stdout: JSON.stringify(after) })
  const listed = gh.calls().filter((c) => c.args[0] === 'pr' && c.args[1] === 'list').length
  await page.clock.runFor(61_000)
  await expect(count).toHaveText('3 open in 3 chains')
  expect(gh.calls().filter((c) => c.args[0] === 'pr' && c.args[1] === 'list').length).toBeGreaterThan(listed)
})

test("a layer's draft badge asks gh once, and Review opens the review pane on that layer", async ({ context, openMain, newRepo, gh, needs }) => {
  needs('change_chains', 'set_pull_request_draft', 'read_pull_request')
  const repo = await onGitHubRepository(context, newRepo)
  const draft = { ...request(3, 'main', 'parser', 'Read the new format'), isDraft: true }
  gh.on(openList, { stdout: JSON.stringify([draft]) })
    .on(['stack', 'view', '--json'], { exit: 1, stderr: 'not on a stack' })
    .on(['repo', 'view'], { stdout: '{"mergeCommitAllowed":true,"squashMergeAllowed":true,"rebaseMergeAllowed":true}' }, true)
    .on(['pr', 'ready', '3'], { stdout: '' })
    .on(['api', 'user', '--jq', '.login'], { stdout: 'me\n' })
    .on(['pr', 'list'], { stdout: '[]' }, true)

  const page = await openMain([repo.dir])
  await page.locator('[data-tab="requests"]').click()
  await layer(page, 3).getByRole('button', { name: 'Mark #3 ready for review' }).click()
  await toastShown(page, '#3 is ready for review', 15000)

  await layer(page, 3).getByRole('button', { name: 'Review', exact: true }).click()
  const review = page.locator('[data-review-pane]')
  await expect(review.getByText('octo · parser → main')).toBeVisible({ timeout: 4000 })
  await expect.poll(() => gh.calls().some((c) => c.args.join(' ') === 'api user --jq .login')).toBe(true)
  expect(gh.calls().filter((c) => c.args[1] === 'ready').map((c) => c.args), 'one click, one call').toEqual([['pr', 'ready', '3']])
})
