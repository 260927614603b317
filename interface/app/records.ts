// Records the backend answers, as the screens read them. `Rec<'Name'>` gives the record type
// when it is declared here and `unknown` otherwise, so the generated operation table can name
// every record without this file having to know all of them.

export type ChangeKind =
  | 'unmodified' | 'modified' | 'added' | 'deleted' | 'renamed' | 'copied'
  | 'typeChanged' | 'unmerged' | 'untracked' | 'ignored'
export type ConflictKind =
  | 'bothModified' | 'bothAdded' | 'bothDeleted' | 'addedByUs' | 'addedByThem'
  | 'deletedByUs' | 'deletedByThem'

export interface FileStatus {
  path: string
  originalPath?: string | null
  indexChange: ChangeKind
  worktreeChange: ChangeKind
  conflict: ConflictKind | null
}

export type RowKind = 'unchanged' | 'changed' | 'added' | 'removed'
export interface TextSegment { text: string; isEmphasized: boolean }
export interface SideBySideRow {
  left: string | null
  right: string | null
  leftNumber: number | null
  rightNumber: number | null
  kind: RowKind
  leftSegments?: TextSegment[] | null
  rightSegments?: TextSegment[] | null
}
export interface FileDiff {
  path: string
  rows: SideBySideRow[]
  collapsed: [number, number][]
  isBinary: boolean
  leftLacksFinalNewline?: boolean
  rightLacksFinalNewline?: boolean
}

export type ConflictShape = 'text' | 'binary' | 'deletedByThem' | 'deletedByUs'
export type MergeSide = 'ours' | 'theirs' | 'base' | 'both'
export type WholeFileSide = 'ours' | 'theirs'
export type ChunkKind = 'unchanged' | 'oursOnly' | 'theirsOnly' | 'bothSame' | 'conflict'
export interface LineRange { start: number; end: number }
export interface MergeChunk {
  kind: ChunkKind
  baseRange: LineRange
  oursRange: LineRange
  theirsRange: LineRange
}
export interface AlignedLine {
  text: string
  lineNumber: number | null
  chunkIndex: number
  isFiller: boolean
}
export interface AlignedMergeLayout {
  ours: AlignedLine[]
  result: AlignedLine[]
  theirs: AlignedLine[]
  chunkStarts: number[]
  chunkHeights: number[]
}
export interface MergeView {
  path: string
  chunks: MergeChunk[]
  layout: AlignedMergeLayout
  shape: ConflictShape
}

export type StoppedOperation = 'merge' | 'rebase' | 'cherryPick' | 'revert'
export type MergeMethod = 'merge' | 'squash' | 'rebase'
export type Forge = 'gitHub' | 'gitLab' | 'unknown'
export type Theme = 'light' | 'dark' | 'system'

export type PushOutcome =
  | { kind: 'pushed' }
  | { kind: 'tookInRemoteWorkFirst'; value: number }
  | { kind: 'needsResolving'; value: string[] }

export type PruneReason =
  | { kind: 'pullRequestMerged'; value: number }
  | { kind: 'pullRequestClosed'; value: number }
  | { kind: 'upstreamGone' }
  | { kind: 'mergedIntoTrunk'; value: string }
  | { kind: 'stale'; value: number }

export type PruneRefusal =
  | { kind: 'unpushedCommits'; value: number }
  | { kind: 'currentBranch' }
  | { kind: 'trunk' }
  | { kind: 'partOfStack' }
  | { kind: 'checkedOutElsewhere' }

export interface BranchDetail {
  name: string
  isCurrent: boolean
  upstream: string | null
  isUpstreamGone: boolean
  unpushedCommits: number
  isMergedIntoTrunk: boolean
  lastCommit: { secs_since_epoch: number; nanos_since_epoch: number }
  hasWorktree: boolean
}

export interface PruneCandidate { branch: BranchDetail; reason: PruneReason }
export interface KeptBranch { name: string; refusal: PruneRefusal }
export interface PruneReview { candidates: PruneCandidate[]; kept: KeptBranch[]; trunk: string | null }

export interface RepositorySnapshot {
  root: string
  branch: string | null
  statuses: FileStatus[]
  isMerging: boolean
  isRebasing: boolean
  stopped: StoppedOperation | null
  stashCount: number
  branchCount: number
  worktreeCount: number
  isBare: boolean
}

export interface ExternalApp { id: string; name: string }

export interface PendingWork { root: string; hasChanges: boolean; changedFiles: number; hasConflicts: boolean; isMissing: boolean }
export interface RepositoryOwner { root: string; owner: string | null; forge: Forge }
export interface SyncState { upstream: string | null; ahead: number; behind: number }
export interface Worktree {
  path: string
  branch: string | null
  head: string
  isMain: boolean
  isLocked: boolean
  lockReason: string | null
  isBare: boolean
  isPrunable: boolean
}
export interface WorktreeChanges { path: string; branch: string | null; statuses: FileStatus[]; unreadable: string | null }
export interface PlannedMove { from: string; to: string; name: string; branch: string }
export interface LayoutConversion { main: PlannedMove; strays: PlannedMove[]; refusal: string | null }
export interface RetiredCheckout { path: string; name: string }
export interface Flattening { from: string; to: string; branch: string; others: RetiredCheckout[]; refusal: string | null }
export interface WorktreeLayout {
  isEnforced: boolean
  home: string
  repository: string
  conversion: LayoutConversion | null
  flattening: Flattening | null
}
export interface DetectedCommands { create: string | null; remove: string | null }
export interface Identity { name: string; email: string; isLocal: boolean }
export type ForgeReason = string
export interface ForgeReport {
  forge: Forge
  name: string
  host: string | null
  reason: ForgeReason
  changeNoun: string
  changeSigil: string
  needsAuthentication: boolean
}
export interface ForgeTools { gh: boolean; glab: boolean }
export interface MenuAction { id: string; label: string; menu: string; bindable: boolean; shortcut: string | null }
export interface MenuBinding { id: string; shortcut: string | null }
export interface WindowChrome { leading: number; trailing: number; menuBar: boolean }
export interface RerereState { isEnabled: boolean; replayed: string[]; remaining: string[] }
export interface SearchHit { path: string; line: number; text: string }
export interface Commit {
  hash: string
  shortHash: string
  subject: string
  body: string
  authorName: string
  authorEmail: string
  date: string
  parentHashes: string[]
}
export interface BlameLine {
  lineNumber: number
  text: string
  commitHash: string
  shortHash: string
  authorName: string
  /** seconds since the epoch */
  timestamp: number
  summary: string
  isUncommitted: boolean
}
export type ResetMode = 'soft' | 'mixed' | 'hard'
export interface Stash { index: number; message: string; branch: string; date: string }
export interface StashContents { base: string; head: string; files: FileStatus[]; untracked: number }
export interface Tag { name: string; targetHash: string; message: string; isAnnotated: boolean; date: string }
export interface ReflogEntry {
  position: number
  hash: string
  shortHash: string
  action: string
  detail: string
  subject: string
  date: string
  isLost: boolean
}
export interface BranchChanges { base: string; files: FileStatus[]; trunk: string; isInTrunk: boolean }
export interface PullRequest { number: number; [key: string]: unknown }

export type CheckState = 'passing' | 'failing' | 'pending' | 'none'
export type IntegrationMethod = 'merge' | 'squash' | 'rebase'
export type OperationOutcome = 'completed' | 'conflicted'

export interface BranchPlaces { local: boolean; remote: boolean }

/** One branch name against the trunk, with what the forge knows and why it must stay. */
export interface BranchListing {
  name: string
  places: BranchPlaces
  isCurrent: boolean
  lastCommit: number
  author: string | null
  ahead: number | null
  behind: number | null
  isMergedIntoTrunk: boolean
  isTrunk: boolean
  isRemoteDefault: boolean
  pullRequest: number | null
  checkState: CheckState | null
  finishedPullRequest: number | null
  wasMerged: boolean
  keepBecause: PruneRefusal | null
}

export interface Branch { name: string; isCurrent: boolean; upstream: string | null }
export interface BranchChoices {
  branches: Branch[]
  startingPoints: string[]
  defaultRemoteBranch: string | null
}
export interface PrefixChoice { name: string; explanation: string }
export interface DeletionOutcome { branch: string; deleted: boolean; refusal: string | null }
export interface Remote { name: string; fetchUrl: string; pushUrl: string }

export interface SupportDetail { name: string; value: string }
export interface SupportOutcome { filed: boolean }

export interface Records {
  FileStatus: FileStatus
  FileDiff: FileDiff
  ConflictShape: ConflictShape
  MergeSide: MergeSide
  WholeFileSide: WholeFileSide
  MergeView: MergeView
  StoppedOperation: StoppedOperation
  MergeMethod: MergeMethod
  Forge: Forge
  Theme: Theme
  PushOutcome: PushOutcome
  RepositorySnapshot: RepositorySnapshot
  ExternalApp: ExternalApp
  PendingWork: PendingWork
  RepositoryOwner: RepositoryOwner
  SyncState: SyncState
  Worktree: Worktree
  WorktreeChanges: WorktreeChanges
  PlannedMove: PlannedMove
  LayoutConversion: LayoutConversion
  RetiredCheckout: RetiredCheckout
  Flattening: Flattening
  WorktreeLayout: WorktreeLayout
  DetectedCommands: DetectedCommands
  Identity: Identity
  ForgeReport: ForgeReport
  ForgeTools: ForgeTools
  MenuAction: MenuAction
  MenuBinding: MenuBinding
  WindowChrome: WindowChrome
  RerereState: RerereState
  SearchHit: SearchHit
  Commit: Commit
  PullRequest: PullRequest
  BranchChanges: BranchChanges
  CheckState: CheckState
  IntegrationMethod: IntegrationMethod
  OperationOutcome: OperationOutcome
  BranchListing: BranchListing
  BranchChoices: BranchChoices
  PrefixChoice: PrefixChoice
  DeletionOutcome: DeletionOutcome
  PruneReview: PruneReview
  Remote: Remote
  BlameLine: BlameLine
  ResetMode: ResetMode
  Stash: Stash
  StashContents: StashContents
  Tag: Tag
  ReflogEntry: ReflogEntry
  SupportDetail: SupportDetail
  SupportOutcome: SupportOutcome
}

export type Rec<Name extends string> = Name extends keyof Records ? Records[Name] : unknown
