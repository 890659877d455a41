// File paths on the streamer's machine as the media cards show and build them, and the page address of a local file.

// The file's name without its folders ('' for a folder path).
export function baseName(path) {
  return String(path).split(/[\\/]/).pop() || '';
}

// The same, the whole text when it names no file.
export const fileName = (path) => String(path).split(/[\\/]/).filter(Boolean).pop() || String(path);

export function stemOf(path) {
  const b = baseName(path);
  const dot = b.lastIndexOf('.');
  return dot > 0 ? b.slice(0, dot) : b;
}

export function extOf(path) {
  const b = baseName(path);
  const dot = b.lastIndexOf('.');
  return dot > 0 ? b.slice(dot + 1).toLowerCase() : '';
}

// A file in the media folder, joined with the folder's own separator ("/" on Linux).
export function inMediaDir(dir, name) {
  if (!dir) return name;
  const sep = dir.includes('\\') ? '\\' : '/';
  return dir.endsWith(sep) ? `${dir}${name}` : `${dir}${sep}${name}`;
}

// The address the page loads a local file from (the bridge's file address); '' without one.
export function fileAddress(path) {
  try {
    const core = window.__GLOWCAST__ && window.__GLOWCAST__.core;
    return core && typeof core.convertFileSrc === 'function' ? core.convertFileSrc(path) : '';
  } catch (_) {
    return '';
  }
}
