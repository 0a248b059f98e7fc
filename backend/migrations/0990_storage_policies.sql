-- Voice recordings are personal: the "voice-notes" bucket is private (no address serves
-- its objects without the owner's session), and within it a user reads and writes only
-- objects they own under a first folder named after their own id. These rules are
-- RESTRICTIVE, so they hold whatever permissive policies the storage layer has.
INSERT INTO storage.buckets (id, name, public) VALUES ('voice-notes', 'voice-notes', false)
ON CONFLICT (id) DO UPDATE SET public = false;

DROP POLICY IF EXISTS voice_notes_own_folder ON storage.objects;
CREATE POLICY voice_notes_own_folder ON storage.objects AS RESTRICTIVE FOR ALL TO authenticated
  USING (bucket_id <> 'voice-notes'
         OR (owner = (SELECT auth.uid()) AND split_part(name, '/', 1) = (SELECT auth.uid())::text))
  WITH CHECK (bucket_id <> 'voice-notes'
              OR (owner = (SELECT auth.uid()) AND split_part(name, '/', 1) = (SELECT auth.uid())::text));

-- Signed-out callers get nothing from this bucket.
DROP POLICY IF EXISTS voice_notes_no_anon ON storage.objects;
CREATE POLICY voice_notes_no_anon ON storage.objects AS RESTRICTIVE FOR ALL TO anon
  USING (bucket_id <> 'voice-notes') WITH CHECK (bucket_id <> 'voice-notes');
