// The share-and-comment store of the core, mirrored as two page stores ("shares" and
// "comments"), with its operations as bridge calls. Mentions are resolved by the core.
import { invoke } from "@/lib/bridge";
import { createMirror, useMirror, type StoreState } from "@/store/mirror";

export type ResourceType = "note" | "task";
export type Permission = "read" | "write" | "admin";

export interface Share {
  id: string;
  resource_type: ResourceType;
  resource_id: string;
  owner_id: string;
  shared_with_user_id: string;
  permission: Permission;
  created_at: string;
  updated_at: string;
  synced?: boolean;
  [field: string]: unknown;
}

export interface Comment {
  id: string;
  resource_type: ResourceType;
  resource_id: string;
  user_id: string;
  content: string;
  parent_comment_id?: string | null;
  mentions: string[];
  is_edited: boolean;
  edited_at?: string | null;
  created_at: string;
  updated_at: string;
  deleted_at?: string | null;
  synced?: boolean;
  [field: string]: unknown;
}

/** What other users may know of an account. */
export interface Person {
  id: string;
  email: string | null;
  full_name: string | null;
}

export interface SharedResource {
  resource: Record<string, unknown> & { id: string; title?: string | null };
  permission: "owner" | Permission;
}

const shares = createMirror<Share>("shares");
const comments = createMirror<Comment>("comments");

export const shareOperations = {
  fetchShares: (resourceType: ResourceType, resourceId: string) => invoke<null>("plugin:shares|fetchShares", { resourceType, resourceId }),
  createShare: (share: { resource_type: ResourceType; resource_id: string; shared_with_user_id: string; permission: Permission }) =>
    invoke<string>("plugin:shares|createShare", { share }),
  updateShare: (id: string, changes: { permission: Permission }) => invoke<null>("plugin:shares|updateShare", { id, changes }),
  /** Resolves with pending true when the revocation waits for "Sync"; rejects when the backend refused it. */
  deleteShare: (id: string) => invoke<{ pending: boolean }>("plugin:shares|deleteShare", { id }),
  searchUsers: (text: string, resourceType: ResourceType, resourceId: string) =>
    invoke<Person[]>("plugin:shares|searchUsers", { text, resourceType, resourceId }),
  getProfile: (id: string) => invoke<Person | null>("plugin:shares|getProfile", { id }),
  getSharedResource: (resourceType: ResourceType, resourceId: string) =>
    invoke<SharedResource | null>("plugin:shares|getSharedResource", { resourceType, resourceId }),
  /** An 'admin' recipient deletes a shared note or task; rejects with "forbidden" for anyone else, "offline" offline. */
  deleteSharedResource: (resourceType: ResourceType, resourceId: string) =>
    invoke<null>("plugin:shares|deleteSharedResource", { resourceType, resourceId }),
};

export const commentOperations = {
  fetchComments: (resourceType: ResourceType, resourceId: string) => invoke<null>("plugin:comments|fetchComments", { resourceType, resourceId }),
  addComment: (comment: { resource_type: ResourceType; resource_id: string; content: string }) =>
    invoke<Comment>("plugin:comments|addComment", { comment }),
  updateComment: (id: string, content: string) => invoke<null>("plugin:comments|updateComment", { id, content }),
  deleteComment: (id: string) => invoke<null>("plugin:comments|deleteComment", { id }),
};

export function useShareStore<S>(select: (state: StoreState<Share> & { shares: Share[] }) => S): S {
  return useMirror(shares, (s) => select({ ...s, shares: s.list }));
}

export function useCommentStore<S>(select: (state: StoreState<Comment> & { comments: Comment[] }) => S): S {
  return useMirror(comments, (s) => select({ ...s, comments: s.list }));
}
