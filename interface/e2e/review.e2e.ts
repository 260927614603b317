// Reviewing a pull request in the Review pane against a fake gh and a local bare repository
// that carries refs/pull/7/head (reached through url.<folder>.insteadOf, so nothing leaves the
// machine): the local diff, line comments sent with the verdict in one request, replying to a
// thread and resolving it, and the question before unsent comments are dropped.
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import type { BrowserContext, Page } from '@playwright/test'
import { expect, onGitHub, test, type FakeGh, type Repo } from './fixtures'

const listFields = 'number,title,headRefName,baseRefName,isDraft,headRefOid,author,url,statusCheckRollup,latestReviews,mergeable,mergeStateStatus,reviewDecision'
const chainFields = `${listFields},isCrossRepository`
const pullRequest = (number: number, title: string) => ({
  number, title, headRefName: `feature-${number}`, baseRefName: 'main', isDraft: false, headRefOid: '', author: { login: 'octo' },
  url: `https://github.com/octo/widgets/pull/${number}`, statusCheckRollup: [], latestReviews: [], mergeable: 'MERGEABLE',
  mergeStateStatus: 'CLEAN', reviewDecision: '',
})
const threads = {
  data: { repository: { pullRequest: { reviewThreads: { nodes: [{
    id: 'PRRT_1', isOutdated: false, isResolved: false, path: 'a.txt', line: 1, startLine: null, diffSide: 'RIGHT',
    comments: { nodes: [{ id: 'PRRC_1', author: { login: 'hubot' }, body: 'Why one?', createdAt: '2024-05-01T10:00:00Z',
      diffHunk: '@@ -1,3 +1,3 @@', originalLine: 1, commit: { oid: 'c1' }, originalCommit: { oid: 'c1' } }] },
  }] } } } },
}

/** A GitHub repository stood in for by a bare one: main, and pull request 7 changing a.txt and adding b.txt. */
function pullRequestRepository(newRepo: () => Repo): Repo {
  const author = newRepo()
  author.write('a.txt', 'one\ntwo\nthree\n')
  author.commitAll('start')
  const hosting = fs.mkdtempSync(path.join(os.tmpdir(), 'velmor-e2e-github-'))
  const bare = path.join(hosting, 'widgets.git')
  author.git('init', '-q', '--bare', bare)
  author.git('push', '-q', bare, 'main')
  author.git('switch', '-q', '-c', 'feature')
  author.write('a.txt', 'one\n2\nthree\n')
  author.write('b.txt', 'first\nsecond\nthird\n')
  author.commitAll('work')
  author.git('push', '-q', bare, 'feature:refs/pull/7/head')
  const repo = newRepo()
  repo.git('remote', 'add', 'origin', 'https://github.com/octo/widgets.git')
  repo.git('config', `url.${path.join(hosting, 'widgets')}.insteadOf`, 'https://github.com/octo/widgets')
  repo.git('fetch', '-q', 'origin')
  repo.git('reset', '-q', '--hard', 'origin/main')
  return repo
}

function githubAnswers(gh: FakeGh): void {
  const open = JSON.stringify([pullRequest(7, 'Numbers as digits'), pullRequest(8, 'Another')])
  gh.on(['pr', 'list', '--state', 'open', '--limit', '50', '--json', listFields], { stdout: open })
    .on(['pr', 'list', '--state', 'open', '--limit', '100', '--json', chainFields], { stdout: open })
    .on(['stack', 'view', '--json'], { exit: 1, stderr: 'not on a stack' })
    .on(['api', 'user', '--jq', '.login'], { stdout: 'me\n' })
    .on(['repo', 'view', '--json', 'mergeCommitAllowed,squashMergeAllowed,rebaseMergeAllowed'],
      { stdout: '{"mergeCommitAllowed":true,"squashMergeAllowed":true,"rebaseMergeAllowed":true}' })
    .on(['pr', 'view', '*', '--json', 'url', '--jq', '.url'], { stdout: 'https://github.com/octo/widgets/pull/7\n' })
    .on(['api', 'graphql', '-F'], { stdout: JSON.stringify(threads) }, true)
    .on(['api', '--method', 'POST', 'repos/{owner}/{repo}/pulls/7/reviews', '--input', '*'], { stdout: '{}' })
    .on(['api', 'graphql', '--input', '*'], { stdout: '{"data":{"addPullRequestReviewThreadReply":{"comment":{"id":"PRRC_2"}}}}' })
    .on(['api', 'graphql', '-f'], { stdout: '{"data":{"resolveReviewThread":{"thread":{"id":"PRRT_1","isResolved":true}}}}' }, true)
}

async function openReview(page: Page, number: number): Promise<void> {
  await page.locator('[data-tab="requests"]').click()
  await page.locator(`[data-layer="${number}"]`).getByRole('button', { name: 'Review' }).click()
}

interface ReviewFixtures { context: BrowserContext; openMain(roots?: string[]): Promise<Page>; newRepo(): Repo; gh: FakeGh }

/** A window on a clone of the GitHub stand-in, showing pull request 7 in the Review pane. */
async function reviewSeven({ context, openMain, newRepo, gh }: ReviewFixtures): Promise<{ repo: Repo; page: Page }> {
  const repo = pullRequestRepository(newRepo)
  githubAnswers(gh)
  await onGitHub(context)
  const page = await openMain([repo.dir])
  await openReview(page, 7)
  return { repo, page }
}

async function comment(page: Page, line: number, text: string): Promise<void> {
  await page.locator(`[data-review-pane] button[title="Comment on line ${line}"]`).last().click()
  await page.getByRole('textbox', { name: `Comment on line ${line}` }).fill(text)
  await page.getByRole('button', { name: 'Add', exact: true }).click()
}

test('reviews a pull request: its local diff, two line comments and the approval in one request', async ({ context, openMain, newRepo, gh }) => {
  const { repo, page } = await reviewSeven({ context, openMain, newRepo, gh })

  // fetching the head and the base runs git several times: slow on a busy machine
  await expect(page.getByText('2 files')).toBeVisible({ timeout: 30_000 })
  await expect(page.getByText('octo · feature-7 → main')).toBeVisible()
  await page.locator('[data-file="b.txt"]').click()
  await expect(page.locator('[data-review-pane]').getByText('second').first()).toBeVisible()
  await comment(page, 1, 'Why first?')
  await comment(page, 3, 'And third.')
  await expect(page.locator('[data-pending]')).toHaveCount(2)

  const submit = page.locator('[data-submit]')
  await expect(submit).toHaveText('Submit Review with 2 comments')
  await submit.click()
  await expect(page.getByText('Approved #7')).toBeVisible()

  const reviews = gh.calls().filter((c) => c.args[3] === 'repos/{owner}/{repo}/pulls/7/reviews')
  expect(reviews).toHaveLength(1)
  const [file, content] = Object.entries(reviews[0].inputs)[0]
  expect(JSON.parse(content!)).toEqual({
    comments: [
      { body: 'Why first?', line: 1, path: 'b.txt', side: 'RIGHT' },
      { body: 'And third.', line: 3, path: 'b.txt', side: 'RIGHT' },
    ],
    event: 'APPROVE',
  })
  expect(fs.existsSync(file)).toBe(false)
  // the fetched head is the pull request's own
  expect(repo.git('rev-parse', 'refs/velmor/pr/7').trim()).toHaveLength(40)
})

test('replies to a thread and resolves it', async ({ context, openMain, newRepo, gh }) => {
  const { page } = await reviewSeven({ context, openMain, newRepo, gh })

  const thread = page.locator('[data-block-side] [data-thread-id="PRRT_1"]')
  await expect(thread.getByText('Why one?')).toBeVisible({ timeout: 30_000 })
  await thread.getByRole('button', { name: 'Reply' }).click()
  await thread.getByRole('textbox', { name: 'Reply to this' }).fill('Because it is first.')
  await thread.getByRole('button', { name: 'Send' }).click()
  await expect(thread.getByRole('button', { name: 'Resolve' })).toBeEnabled()
  await thread.getByRole('button', { name: 'Resolve' }).click()

  await expect.poll(() => gh.calls().filter((c) => c.args[2] === '-f').length).toBe(1)
  const reply = gh.calls().find((c) => c.args[2] === '--input')!
  expect(JSON.parse(Object.values(reply.inputs)[0]!).variables).toEqual({ body: 'Because it is first.', thread: 'PRRT_1' })
  const resolve = gh.calls().find((c) => c.args[2] === '-f')!
  expect(resolve.args.slice(4)).toEqual(['-f', 'thread=PRRT_1'])
})

test('asks before a review with an unsent comment is closed', async ({ context, openMain, newRepo, gh }) => {
  const { page } = await reviewSeven({ context, openMain, newRepo, gh })
  await page.locator('[data-file="b.txt"]').click({ timeout: 30_000 })
  await comment(page, 2, 'Not yet sent')

  await page.getByRole('button', { name: 'Back' }).click()
  const dialog = page.getByRole('alertdialog')
  await expect(dialog).toContainText('Drop 1 unsent comment?')
  await dialog.getByRole('button', { name: 'Keep Reviewing' }).click()
  await expect(page.locator('[data-pending]')).toHaveCount(1)

  await page.getByRole('button', { name: 'Back' }).click()
  await page.getByRole('alertdialog').getByRole('button', { name: 'Drop Them' }).click()
  await openReview(page, 8)
  await expect(page.getByText('#8', { exact: true })).toBeVisible()
})
