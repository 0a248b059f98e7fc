// The card of a task's linked GitHub or GitLab item: loading, an error, the plain link when no
// network and no cached copy, or the item's title, state, labels and people. Every text from the
// service is drawn as text; the card opens only the address the core rebuilt.
import { AlertCircle, CheckCircle2, Circle, ExternalLink, GitBranch, GitMerge, Github } from "lucide-react";
import { useEffect, useState } from "react";

import { gitLinks, type GitMetadata, type GitPerson, type GitPreview } from "./git-links-bridge";

type View = { kind: "loading" } | { kind: "error"; message: string } | { kind: "plain"; link: string } | { kind: "loaded"; data: GitMetadata };

function viewOf(p: GitPreview): View {
  switch (p.state) {
    case "loaded":
      return p.metadata ? { kind: "loaded", data: p.metadata } : { kind: "error", message: "Invalid URL" };
    case "invalid":
      return { kind: "error", message: "Invalid GitHub/GitLab URL" };
    case "failed":
      return { kind: "error", message: "Failed to fetch metadata" };
    case "unavailable":
      return p.link ? { kind: "plain", link: p.link } : { kind: "error", message: "Failed to fetch metadata" };
    default:
      return { kind: "error", message: "Failed to load metadata" };
  }
}

export function GitHubLinkPreview({ url, className = "" }: { url: string; className?: string }) {
  const [view, setView] = useState<View>({ kind: "loading" });
  useEffect(() => {
    let live = true;
    setView({ kind: "loading" });
    gitLinks.preview(url).then(
      (p) => live && setView(viewOf(p)),
      () => live && setView({ kind: "error", message: "Failed to load metadata" }),
    );
    return () => {
      live = false;
    };
  }, [url]);

  if (view.kind === "loading") {
    return (
      <div data-git-preview="loading" aria-busy="true" className={`flex gap-3 border p-3 ${className}`}>
        <div className="h-8 w-8 shrink-0 animate-pulse bg-muted" />
        <div className="flex-1 space-y-2">
          <div className="h-3 w-3/4 animate-pulse bg-muted" />
          <div className="h-3 w-1/2 animate-pulse bg-muted" />
          <div className="h-3 w-2/3 animate-pulse bg-muted" />
          <div className="flex gap-2">
            <div className="h-4 w-12 animate-pulse rounded-full bg-muted" />
            <div className="h-4 w-12 animate-pulse rounded-full bg-muted" />
          </div>
        </div>
      </div>
    );
  }
  if (view.kind === "error") {
    return (
      <div data-git-preview="error" role="alert" className={`flex items-center gap-2 border border-red-500 p-3 text-sm text-red-600 ${className}`}>
        <AlertCircle className="h-4 w-4 shrink-0" aria-hidden="true" />
        <span>{view.message}</span>
      </div>
    );
  }
  if (view.kind === "plain") {
    return (
      <a data-git-preview="plain" href={view.link} target="_blank" rel="noopener noreferrer" className={`block truncate text-xs underline ${className}`}>
        {view.link}
      </a>
    );
  }
  return <LoadedCard data={view.data} className={className} />;
}

function LoadedCard({ data, className }: { data: GitMetadata; className: string }) {
  const merging = data.resourceType === "pull_request" || data.resourceType === "merge_request";
  const PlatformIcon = data.platform === "github" ? Github : GitBranch;
  const ItemIcon = merging ? GitMerge : Circle;
  const labels = data.labels ?? [];
  const assignees = data.assignees ?? [];
  return (
    <a
      data-git-preview="loaded"
      href={data.link}
      target="_blank"
      rel="noopener noreferrer"
      className={`block space-y-2 border p-3 text-sm hover:bg-accent ${className}`}
    >
      <div className="flex items-start gap-2">
        <PlatformIcon className="mt-0.5 h-4 w-4 shrink-0" aria-hidden="true" />
        <ItemIcon className="mt-0.5 h-4 w-4 shrink-0 text-muted-foreground" aria-hidden="true" />
        <span data-git-title className="line-clamp-2 flex-1 font-medium">{data.title}</span>
        <ExternalLink className="h-3 w-3 shrink-0 text-muted-foreground" aria-hidden="true" />
      </div>
      <div className="flex flex-wrap items-center gap-1">
        <StateBadge state={data.state} />
        {labels.slice(0, 3).map((l, i) => (
          <span
            key={`${l.name}-${i}`}
            data-git-label
            className="rounded-full border px-2 py-0.5 text-xs"
            style={l.color ? { borderColor: `#${l.color}`, color: `#${l.color}` } : undefined}
          >
            {l.name}
          </span>
        ))}
        {labels.length > 3 ? <span className="rounded-full border px-2 py-0.5 text-xs">+{labels.length - 3} more</span> : null}
      </div>
      <div className="flex items-center gap-2 text-xs text-muted-foreground">
        {data.author ? (
          <>
            <PersonAvatar person={data.author} />
            <span data-git-author>{data.author.username}</span>
          </>
        ) : null}
        {assignees.length > 0 ? (
          <>
            <span>→</span>
            <span className="flex -space-x-2">
              {assignees.slice(0, 3).map((p, i) => <PersonAvatar key={`${p.username}-${i}`} person={p} />)}
              {assignees.length > 3 ? (
                <span className="inline-flex h-5 w-5 items-center justify-center rounded-full bg-muted text-[10px]">+{assignees.length - 3}</span>
              ) : null}
            </span>
          </>
        ) : null}
      </div>
    </a>
  );
}

function StateBadge({ state }: { state: string }) {
  if (state === "open" || state === "opened") {
    return (
      <span data-git-state={state} className="inline-flex items-center gap-1 rounded-full bg-green-600 px-2 py-0.5 text-xs text-white">
        <Circle className="h-3 w-3 fill-green-300 text-green-300" aria-hidden="true" />
        {state}
      </span>
    );
  }
  if (state === "closed") {
    return (
      <span data-git-state={state} className="inline-flex items-center gap-1 rounded-full bg-muted px-2 py-0.5 text-xs">
        <CheckCircle2 className="h-3 w-3 text-purple-600" aria-hidden="true" />
        {state}
      </span>
    );
  }
  return (
    <span data-git-state={state} className="inline-flex items-center gap-1 rounded-full border px-2 py-0.5 text-xs">
      <Circle className="h-3 w-3 text-muted-foreground" aria-hidden="true" />
      {state}
    </span>
  );
}

function PersonAvatar({ person }: { person: GitPerson }) {
  const [failed, setFailed] = useState(false);
  if (person.avatarUrl && !failed) {
    return <img src={person.avatarUrl} alt={person.username} title={person.username} className="h-5 w-5 rounded-full border" onError={() => setFailed(true)} referrerPolicy="no-referrer" />;
  }
  return (
    <span title={person.username} className="inline-flex h-5 w-5 items-center justify-center rounded-full border bg-muted text-[9px] font-semibold">
      {person.username.slice(0, 2).toUpperCase()}
    </span>
  );
}
