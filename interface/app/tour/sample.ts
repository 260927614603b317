// The guided tour's sample workspace: invented repositories, and canned answers for the
// commands their screens need, so the tour has something to show without touching a real
// repository or the backend's state. Roots start with "~/" and so never name a real folder.
import { ref } from 'vue'
import type { SampleWorkspace } from '../api'
import type { SampleRoots } from '../repositories/store'

export type Variant = 'off' | 'empty' | 'small' | 'full'

const variantRoots: Record<Exclude<Variant, 'off'>, string[]> = {
  empty: [],
  small: ['~/Code/lantern/api', '~/Code/lantern/web', '~/Code/dotfiles'],
  full: [
    '~/Code/lantern/api', '~/Code/lantern/web', '~/Code/lantern/docs',
    '~/Code/harbor/engine', '~/Code/harbor/cli', '~/Code/dotfiles',
  ],
}
const owners: Record<string, string | null> = {
  '~/Code/lantern/api': 'lantern', '~/Code/lantern/web': 'lantern', '~/Code/lantern/docs': 'lantern',
  '~/Code/harbor/engine': 'harbor', '~/Code/harbor/cli': 'harbor', '~/Code/dotfiles': null,
}
const allSampleRoots = new Set(Object.values(variantRoots).flat())

const variant = ref<Variant>('off')

export const FEATURE = 'feature/retry-uploads'
const HASH = 'a3f9c2e17b40d5e8f6a1b2c3d4e5f60718293a4b'

function hoursAgo(hours: number): string {
  return new Date(Date.now() - hours * 3600_000).toISOString()
}

export const sampleHook = `#!/usr/bin/env bash
# Runs in every new worktree once git has made it.
set -euo pipefail
npm ci
cp ../.env.example .env
echo "PORT=$((3000 + RANDOM % 1000))" >> .env
`

function statuses() {
  return [
    { path: 'src/upload.ts', originalPath: null, indexChange: 'modified', worktreeChange: 'unmodified', conflict: null },
    { path: 'src/retry.ts', originalPath: null, indexChange: 'added', worktreeChange: 'unmodified', conflict: null },
    { path: 'src/client.ts', originalPath: null, indexChange: 'unmodified', worktreeChange: 'modified', conflict: null },
    { path: 'README.md', originalPath: null, indexChange: 'unmodified', worktreeChange: 'modified', conflict: null },
  ]
}

function pullRequest(number: number, title: string, head: string, base: string, ready: boolean) {
  return {
    number, title, headRefName: head, baseRefName: base, isDraft: false, headRefOid: HASH,
    author: ready ? 'mira' : 'tomas', url: `https://github.com/lantern/api/pull/${number}`,
    checkState: ready ? 'passing' : 'pending', mergeState: ready ? 'clean' : 'blocked',
    reviewStatus: ready ? 'approved' : 'reviewRequired',
    reviews: ready ? [{ author: 'tomas', submittedAt: hoursAgo(3) }] : [],
  }
}

function diffRows() {
  const rows: { left: string | null; right: string | null; leftNumber: number | null; rightNumber: number | null; kind: string }[] = []
  const lines: [string | null, string, string][] = [
    ['export async function upload(file: File) {', 'export async function upload(file: File) {', 'unchanged'],
    ['  const body = await file.arrayBuffer()', '  const body = await file.arrayBuffer()', 'unchanged'],
    ['  const answer = await fetch(url, { method: "PUT", body })', '  const answer = await retry(() => fetch(url, { method: "PUT", body }))', 'changed'],
    [null, '  if (answer.status === 409) return reuse(answer)', 'added'],
    ['  if (!answer.ok) throw new Error(answer.statusText)', '  if (!answer.ok) throw new Error(answer.statusText)', 'unchanged'],
    ['  return answer.json()', '  return (await answer.json()) as Uploaded', 'changed'],
    ['}', '}', 'unchanged'],
    ['', '', 'unchanged'],
  ]
  let left = 0
  lines.forEach(([l, r, kind], i) => {
    if (l !== null) left += 1
    rows.push({ left: l, right: r, leftNumber: l === null ? null : left, rightNumber: i + 1, kind })
  })
  return rows
}

function cannedAnswer(command: string, args: Record<string, unknown>): unknown {
  const roots = variant.value === 'off' ? [] : variantRoots[variant.value]
  const first = roots[0] ?? '~/Code/lantern/api'
  switch (command) {
    case 'repository_snapshot':
      return {
        root: first, branch: FEATURE, statuses: statuses(), isMerging: false, isRebasing: false, stopped: null,
        stashCount: 1, branchCount: 4, worktreeCount: 2, isBare: false, emptyPick: false,
      }
    case 'sync_state':
      return { upstream: `origin/${FEATURE}`, ahead: 2, behind: 0 }
    case 'pending_work':
      return ((args.roots as string[] | undefined) ?? roots).filter((r) => allSampleRoots.has(r)).map((root, i) => ({
        root, hasChanges: i !== 2, changedFiles: i === 0 ? 4 : i === 2 ? 0 : i + 1,
        hasConflicts: variant.value === 'full' && i === 3, isMissing: false,
      }))
    case 'repository_owners':
      return ((args.roots as string[] | undefined) ?? roots).filter((r) => allSampleRoots.has(r)).map((root) => ({
        root, owner: owners[root] ?? null, forge: owners[root] ? 'gitHub' : 'unknown',
      }))
    case 'organization_inbox': {
      if (variant.value !== 'full') return { requests: [], reachedTheLimit: false }
      const organization = String(args.organization ?? 'lantern')
      const request = (number: number, title: string, repository: string, author: string, hours: number, isDraft = false) => ({
        number, title, repository, author, createdAt: hoursAgo(hours), isDraft,
        url: `https://github.com/${organization}/${repository}/pull/${number}`,
      })
      const requests = organization === 'lantern'
        ? [request(412, 'Retry uploads that time out', 'api', 'mira', 5),
           request(97, 'Dark mode for the settings page', 'web', 'tomas', 30, true),
           request(21, 'Document the upload limits', 'docs', 'ana', 72)]
        : [request(1804, 'Stream logs from the build runner', 'engine', 'kwame', 9)]
      return { requests, reachedTheLimit: false }
    }
    case 'worktree_changes':
      return [
        { path: first, branch: FEATURE, statuses: statuses(), unreadable: null },
        { path: `${first}-review`, branch: 'fix/upload-limit', statuses: [], unreadable: null },
      ]
    case 'worktree_layout':
      return { isEnforced: true, home: `${first}/worktrees`, repository: first.split('/').pop(), conversion: null, flattening: null }
    case 'worktree_folder_name': {
      const branch = String(args.branch ?? '')
      const repository = String(args.repository ?? '')
      return branch === args.trunk ? repository : `${branch.replaceAll('/', '-')}-${repository}`
    }
    case 'worktrees':
      return [
        { path: first, branch: FEATURE, head: HASH, isMain: true, isLocked: false, isBare: false, isPrunable: false },
        { path: `${first}-review`, branch: 'fix/upload-limit', head: HASH, isMain: false, isLocked: false, isBare: false, isPrunable: false },
      ]
    case 'file_diff':
      return { path: 'src/upload.ts', rows: diffRows(), collapsed: [], isBinary: false }
    case 'stashes':
      return [{ index: 0, message: 'half-done retry backoff', branch: FEATURE, date: hoursAgo(26) }]
    case 'commit_history':
      return [{
        hash: HASH, shortHash: HASH.slice(0, 7), subject: 'Retry uploads that time out', body: '',
        authorName: 'Mira Okafor', authorEmail: 'mira@example.com', date: hoursAgo(1.5), parentHashes: [],
      }]
    case 'forge_for_repository':
      return {
        forge: 'gitHub', name: 'GitHub', host: 'github.com', reason: 'host', changeNoun: 'pull request',
        changeSigil: '#', needsAuthentication: false,
      }
    case 'open_changes':
      return [
        pullRequest(411, 'Retry uploads that time out', FEATURE, 'main', true),
        pullRequest(412, 'Reuse an upload the server already has', 'feature/reuse-uploads', FEATURE, false),
      ]
    case 'change_chains': {
      const layers = cannedAnswer('open_changes', args) as unknown[]
      return [{
        pullRequests: layers, trunk: 'main', isStack: true, canMergeAll: false,
        blockers: [null, 'waiting for a review'], mergeableUpTo: [true, false],
        blockedSummary: '#412 is waiting for a review', isRegistered: true,
      }]
    }
    case 'watch_repository':
    case 'stage':
    case 'unstage':
    case 'publish_worktree_hook':
    case 'delete_worktree_hook':
      return null
    case 'published_worktree_hook':
      return sampleHook
    case 'default_worktree_hook_path':
      return '.velmor/hooks/post-worktree-create'
    case 'search_files':
      return [
        { path: 'src/upload.ts', line: 3, text: '  const answer = await retry(() => fetch(url, { method: "PUT", body }))' },
        { path: 'src/retry.ts', line: 1, text: 'export async function retry<T>(attempt: () => Promise<T>): Promise<T> {' },
      ]
    case 'search_history':
      return []
    default:
      return undefined
  }
}

function currentRoots(): string[] {
  return variant.value === 'off' ? [] : [...variantRoots[variant.value]]
}

/** Whether the sample replaces the user's workspace now. */
function showing(): boolean {
  return variant.value !== 'off'
}

export const sampleWorkspace = {
  variant,
  showing,
  /** The empty variant: nothing shows. */
  showsNothing: () => variant.value === 'empty',
  roots: currentRoots,
  first: () => currentRoots()[0] ?? null,
  isSampleRoot: (root: string) => allSampleRoots.has(root),
  answer: cannedAnswer,
}

/** The hooks the call layer and the repositories store consult. */
export const sampleHooks: { api: SampleWorkspace; repositories: SampleRoots } = {
  api: { showing, roots: currentRoots, answer: cannedAnswer },
  repositories: { showing, roots: currentRoots },
}
