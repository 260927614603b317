// Named folders (asked of the backend) and path arithmetic on "/"-separated paths.
import { invoke } from './core'

/** The folders a page can name; the numbers are shared with the backend. */
export enum BaseDirectory {
  Audio = 1,
  Cache,
  Config,
  Data,
  LocalData,
  Document,
  Download,
  Picture,
  Public,
  Video,
  Resource,
  Temp,
  AppConfig,
  AppData,
  AppLocalData,
  AppCache,
  AppLog,
  Desktop,
  Executable,
  Font,
  Home,
  Runtime,
  Template,
}

function resolveDirectory(directory: BaseDirectory): Promise<string> {
  return invoke<string>('plugin:path|resolve_directory', { directory })
}

export const homeDir = () => resolveDirectory(BaseDirectory.Home)
export const cacheDir = () => resolveDirectory(BaseDirectory.Cache)
export const configDir = () => resolveDirectory(BaseDirectory.Config)
export const dataDir = () => resolveDirectory(BaseDirectory.Data)
export const desktopDir = () => resolveDirectory(BaseDirectory.Desktop)
export const documentDir = () => resolveDirectory(BaseDirectory.Document)
export const downloadDir = () => resolveDirectory(BaseDirectory.Download)
export const tempDir = () => resolveDirectory(BaseDirectory.Temp)
export const appConfigDir = () => resolveDirectory(BaseDirectory.AppConfig)
export const appDataDir = () => resolveDirectory(BaseDirectory.AppData)
export const appCacheDir = () => resolveDirectory(BaseDirectory.AppCache)
export const appLogDir = () => resolveDirectory(BaseDirectory.AppLog)

export const sep = '/'
export const delimiter = ':'

export function isAbsolute(path: string): boolean {
  return path.startsWith('/')
}

/** Removes "." and empty parts and resolves ".." where it can. */
export function normalize(path: string): string {
  const absolute = isAbsolute(path)
  const parts: string[] = []
  for (const part of path.split('/')) {
    if (part === '' || part === '.') continue
    if (part === '..' && parts.length > 0 && parts[parts.length - 1] !== '..') parts.pop()
    else if (part !== '..' || !absolute) parts.push(part)
  }
  const joined = parts.join('/')
  if (absolute) return `/${joined}`
  return joined || '.'
}

export function join(...paths: string[]): string {
  return normalize(paths.filter((p) => p !== '').join('/'))
}

export function resolve(...paths: string[]): string {
  let out = ''
  for (const p of paths) out = isAbsolute(p) ? p : out ? `${out}/${p}` : p
  return normalize(out)
}

export function dirname(path: string): string {
  const trimmed = path.length > 1 ? path.replace(/\/+$/, '') : path
  const slash = trimmed.lastIndexOf('/')
  if (slash < 0) return '.'
  if (slash === 0) return '/'
  return trimmed.slice(0, slash)
}

export function basename(path: string, ext?: string): string {
  const trimmed = path.length > 1 ? path.replace(/\/+$/, '') : path
  const base = trimmed.slice(trimmed.lastIndexOf('/') + 1)
  return ext && base.endsWith(ext) && base !== ext ? base.slice(0, -ext.length) : base
}

export function extname(path: string): string {
  const base = basename(path)
  const dot = base.lastIndexOf('.')
  return dot <= 0 ? '' : base.slice(dot + 1)
}
